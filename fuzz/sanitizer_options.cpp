// Sanitizer settings built into every fuzzer, so that a target run by hand behaves as under `make fuzz`: any
// undefined behaviour ends the run with a stack, except what fuzz/ubsan.supp suppresses. UBSAN_OPTIONS still
// overrides each setting.
extern "C" const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1:suppressions=" ZARVOK_UBSAN_SUPPRESSIONS;
}
