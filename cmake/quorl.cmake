# Helpers shared by every folder's CMakeLists.txt, so that adding a source, test, benchmark or
# fuzz target is adding a file.

# quorl_library(NAME [DEPS targets...]): a static library of every .cpp in the calling folder
# (not its subfolders). Its include root is the source tree root: code includes "flow/x.h".
function(quorl_library name)
  cmake_parse_arguments(Q "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs AND NOT Q_SOURCES)
    # A folder whose sources have not come yet: headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${Q_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs} ${Q_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(Q_DEPS)
    target_link_libraries(${name} PUBLIC ${Q_DEPS})
  endif()
endfunction()

# quorl_tests(LIBS targets... [DATA dir]): one test program per *_test.cpp in the calling folder,
# its cases registered with CTest. QUORL_TEST_DATA names the folder's data directory,
# QUORL_SOURCE_ROOT the source tree, QUORL_BINARY_DIR a scratch folder in the build tree.
function(quorl_tests)
  cmake_parse_arguments(Q "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix ${rel})
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_support.cpp)
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    set(target test_${prefix}_${base})
    add_executable(${target} ${t} ${helpers})
    target_link_libraries(${target} PRIVATE ${Q_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${target} PRIVATE
      QUORL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
      QUORL_SOURCE_ROOT="${PROJECT_SOURCE_DIR}"
      QUORL_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "LC_ALL=C.UTF-8")
  endforeach()
endfunction()

# quorl_benchmarks(LIBS targets...): one benchmark program per *_bench.cpp; built, never run by CTest.
function(quorl_benchmarks)
  cmake_parse_arguments(Q "" "" "LIBS" ${ARGN})
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/bench ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix ${rel})
  foreach(b ${benches})
    get_filename_component(base ${b} NAME_WE)
    set(target bench_${prefix}_${base})
    add_executable(${target} ${b})
    target_link_libraries(${target} PRIVATE ${Q_LIBS} benchmark::benchmark)
    target_compile_definitions(${target} PRIVATE QUORL_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
  endforeach()
endfunction()

# quorl_fuzzers(LIBS targets...): one target per *_fuzz.cpp (each defines LLVMFuzzerTestOneInput).
# With QUORL_FUZZ it is a libFuzzer program; otherwise it is linked with a replay driver and run by
# CTest over its seed corpus (corpus/<name>/ beside it), so the sanitizer build runs the seeds too.
function(quorl_fuzzers)
  cmake_parse_arguments(Q "" "" "LIBS" ${ARGN})
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cpp)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/fuzz ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix ${rel})
  foreach(f ${fuzzers})
    get_filename_component(base ${f} NAME_WE)
    set(target fuzz_${prefix}_${base})
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${base})
    if(QUORL_FUZZ)
      add_executable(${target} ${f})
      target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    else()
      add_executable(${target} ${f} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
      if(QUORL_TESTS)
        add_test(NAME ${target}_replay COMMAND ${target} ${corpus})
      endif()
    endif()
    target_link_libraries(${target} PRIVATE ${Q_LIBS})
    target_compile_definitions(${target} PRIVATE QUORL_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
  endforeach()
endfunction()

# The Debian libraries, as imported targets (pkg-config names).
pkg_check_modules(CJSON REQUIRED IMPORTED_TARGET GLOBAL libcjson)
pkg_check_modules(ZLIB_PC REQUIRED IMPORTED_TARGET GLOBAL zlib)
pkg_check_modules(JPEG_PC REQUIRED IMPORTED_TARGET GLOBAL libjpeg)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET GLOBAL libwebp)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET GLOBAL sdl2)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET GLOBAL harfbuzz)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET GLOBAL freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET GLOBAL fontconfig)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET GLOBAL icu-uc)
pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET GLOBAL sqlite3)
# Test and benchmark peers.
pkg_check_modules(LIBPNG IMPORTED_TARGET GLOBAL libpng)
pkg_check_modules(LUA IMPORTED_TARGET GLOBAL lua5.4)
pkg_check_modules(PIXMAN IMPORTED_TARGET GLOBAL pixman-1)
pkg_check_modules(X11 IMPORTED_TARGET GLOBAL x11)  # the real-window test closes its window through X
find_path(STB_INCLUDE_DIR stb_image.h PATHS /usr/include/stb REQUIRED)
