# Thin wrapper over CMake presets. `make test` and `make run` work on a fresh machine.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 20

.PHONY: deps test run bench fuzz clean

deps:
	@bash scripts/install-deps

test: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	ctest --preset dev -j $(JOBS)

run: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target zarvok
	./build/release/zarvok --root build/release/demo-home/assets --home build/release/demo-home --online wss://127.0.0.1:8443/ws $(ARGS)

bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	@set -e; for b in $$(cat build/release/bench/benches.txt); do echo "== $$b"; ./build/release/bench/$$b; done

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	@set -e; mkdir -p build/fuzz/corpus; for f in $$(cat build/fuzz/fuzz/fuzzers.txt); do \
	  echo "== $$f ($(FUZZ_SECONDS) s)"; mkdir -p build/fuzz/corpus/$$f; \
	  seeds=fuzz/corpus/$$f; [ -d $$seeds ] || seeds=; \
	  UBSAN_OPTIONS=suppressions=fuzz/ubsan.supp:print_stacktrace=1 ./build/fuzz/fuzz/$$f -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=4096 build/fuzz/corpus/$$f $$seeds; done

clean:
	rm -rf build
