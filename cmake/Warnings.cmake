# Warning flags for every Voxtrail target, and the sanitizer build.
# Never add -ffast-math: the report's digits depend on exact IEEE rounding.
add_library(voxtrail_warnings INTERFACE)
add_library(Voxtrail::warnings ALIAS voxtrail_warnings)
if(MSVC)
  target_compile_options(voxtrail_warnings INTERFACE /W4 $<$<BOOL:${VOXTRAIL_WERROR}>:/WX>)
else()
  target_compile_options(voxtrail_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    $<$<BOOL:${VOXTRAIL_WERROR}>:-Werror>)
endif()

if(VOXTRAIL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VOXTRAIL_TSAN)
  # The threaded parts (the window's send, the transfer, JACK, receiving) under
  # ThreadSanitizer; libraries built without it (Qt, libjack) are not watched.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(VOXTRAIL_FUZZ)
  # Everything instrumented for coverage; only the fuzz target links libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
