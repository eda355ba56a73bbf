# The heap of the game and the benchmarks.
#
# zarvok_link_allocator(<target>) links mimalloc into an executable in place of the C library's malloc: its
# shared library, linked ahead of the C library, answers malloc, free, operator new and delete for the whole
# process. Against glibc it keeps freed memory for the next allocation instead of trimming it and faulting it
# back (a 50 MB mesh read no longer pays its pages on every file) and it is faster at the many small blocks of
# decoded trees and texts; glibc with raised trim and mmap thresholds keeps the pages as well but copies large
# growing buffers that it would otherwise remap (config.ini reading up to 1.8x slower).
#
# Builds with AddressSanitizer (the dev and fuzz presets) keep the system allocator: the sanitizer replaces
# malloc itself.
function(zarvok_link_allocator target)
  if(ZARVOK_SANITIZE OR ZARVOK_FUZZ)
    return()
  endif()
  find_package(mimalloc 2 REQUIRED CONFIG)
  target_link_libraries(${target} PRIVATE mimalloc)
endfunction()
