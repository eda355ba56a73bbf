# Thin wrapper over CMake presets. `make test` and `make run` work on a fresh machine.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 20
FUZZ_JOBS ?= 1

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

# Each target runs FUZZ_SECONDS; FUZZ_JOBS > 1 runs that many jobs of it side by side (libFuzzer -jobs), each as
# long. A target's crash files and job logs land in build/fuzz/runs/<target>/, its grown corpus in
# build/fuzz/corpus/<target>/.
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	@set -e; root=$(CURDIR); jobs=; [ $(FUZZ_JOBS) -gt 1 ] && jobs="-jobs=$(FUZZ_JOBS) -workers=$(FUZZ_JOBS)"; \
	for f in $$(cat build/fuzz/fuzz/fuzzers.txt); do \
	  echo "== $$f ($(FUZZ_SECONDS) s, $(FUZZ_JOBS) job(s))"; \
	  run=$$root/build/fuzz/runs/$$f; corpus=$$root/build/fuzz/corpus/$$f; mkdir -p $$run $$corpus; \
	  seeds=$$root/fuzz/corpus/$$f; [ -d $$seeds ] || seeds=; \
	  (cd $$run && $$root/build/fuzz/fuzz/$$f -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=4096 $$jobs $$corpus $$seeds) \
	    || { echo "== $$f failed: its crash file and logs are in $$run"; exit 1; }; \
	done

clean:
	rm -rf build
