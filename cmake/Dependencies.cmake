# Every third-party library the build uses, found once here.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n data)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
# Debian's libzip CMake package names tools libzip-dev does not ship: pkg-config instead.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip>=1.7)
find_package(nlohmann_json 3 REQUIRED)
# sd-bus, for desktop notifications over the session bus.
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
# On-device documents: PDF text and pages (Poppler), text recognition (Tesseract over
# Leptonica images, libheif for HEIC), PDF writing (Cairo with Pango).
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract>=5)
pkg_check_modules(LEPTONICA REQUIRED IMPORTED_TARGET lept)
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
pkg_check_modules(LIBHEIF REQUIRED IMPORTED_TARGET libheif)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo cairo-pdf fontconfig)
# The local calendar's iCalendar files.
pkg_check_modules(LIBICAL REQUIRED IMPORTED_TARGET libical>=3)
# libcurl, libical and libzip are opened by the code when first needed (common/RuntimeLibrary.h),
# not linked: the code is built against their headers alone.
function(zorvy_headers_of name library)
  add_library(${name} INTERFACE)
  target_include_directories(${name} SYSTEM INTERFACE $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_options(${name} INTERFACE $<TARGET_PROPERTY:${library},INTERFACE_COMPILE_OPTIONS>)
endfunction()
zorvy_headers_of(zorvy_curl_headers CURL::libcurl)
zorvy_headers_of(zorvy_ical_headers PkgConfig::LIBICAL)
zorvy_headers_of(zorvy_zip_headers PkgConfig::LIBZIP)
# GLib's -pthread would define _REENTRANT in every dependent compile and so rule out the
# tests' shared precompiled header; Threads::Threads links the thread library instead.
get_target_property(_zorvy_pango_options PkgConfig::PANGOCAIRO INTERFACE_COMPILE_OPTIONS)
list(REMOVE_ITEM _zorvy_pango_options -pthread)
set_target_properties(PkgConfig::PANGOCAIRO PROPERTIES INTERFACE_COMPILE_OPTIONS "${_zorvy_pango_options}")
set_property(TARGET PkgConfig::PANGOCAIRO APPEND PROPERTY INTERFACE_LINK_LIBRARIES Threads::Threads)

if(ZORVY_BUILD_TESTS)
  find_package(GTest REQUIRED)
  find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
  add_library(zorvy_httplib INTERFACE)
  target_include_directories(zorvy_httplib SYSTEM INTERFACE ${HTTPLIB_INCLUDE_DIR})
  # Debian's cpp-httplib is a compiled library; its header must see the same switches.
  find_library(HTTPLIB_LIBRARY cpp-httplib REQUIRED)
  target_compile_definitions(zorvy_httplib INTERFACE
    CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT CPPHTTPLIB_BROTLI_SUPPORT)
  target_link_libraries(zorvy_httplib INTERFACE ${HTTPLIB_LIBRARY} OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
endif()
if(ZORVY_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
if(ZORVY_BUILD_APP)
  # Debian's Qt 6.4. Test is only for the QtTest suites; Svg draws the symbol artwork.
  set(_zorvy_qt_components Core Gui Network DBus Qml Quick Svg)
  # The math view: Qt WebEngine's Quick view (Chromium) for answers that hold TeX.
  list(APPEND _zorvy_qt_components WebEngineCore WebEngineQuick)
  # The goals companion: Qt Quick 3D, for the robot's generated meshes and light probe.
  list(APPEND _zorvy_qt_components Quick3D)
  if(ZORVY_BUILD_TESTS)
    list(APPEND _zorvy_qt_components Test)
  endif()
  find_package(Qt6 6.4 REQUIRED COMPONENTS ${_zorvy_qt_components})
  # The SVG icons of npm @tabler/icons, unpacked by scripts/deps.d/20-tabler-icons.sh.
  set(ZORVY_TABLER_ICONS_VERSION 3.57.0)
  set(ZORVY_TABLER_ICONS_DIR "${ZORVY_DEPS_DIR}/tabler-icons/${ZORVY_TABLER_ICONS_VERSION}/icons")
  if(NOT EXISTS "${ZORVY_TABLER_ICONS_DIR}/outline/sparkles.svg")
    message(STATUS "Unpacking @tabler/icons into ${ZORVY_DEPS_DIR} (once per machine)")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env "ZORVY_DEPS_DIR=${ZORVY_DEPS_DIR}"
              bash "${PROJECT_SOURCE_DIR}/scripts/deps.d/20-tabler-icons.sh"
      RESULT_VARIABLE _zorvy_tabler_result)
    if(NOT _zorvy_tabler_result EQUAL 0)
      message(FATAL_ERROR "@tabler/icons could not be prepared; run scripts/setup")
    endif()
  endif()
  # The math view's typesetter, npm mathjax's es5/tex-svg.js, unpacked by
  # scripts/deps.d/20-mathjax.sh. Without it the build goes on and formulas stay source text.
  set(ZORVY_MATHJAX_VERSION 3.2.2)
  set(ZORVY_MATHJAX_SCRIPT "${ZORVY_DEPS_DIR}/mathjax/${ZORVY_MATHJAX_VERSION}/es5/tex-svg.js")
  if(NOT EXISTS "${ZORVY_MATHJAX_SCRIPT}")
    message(STATUS "Unpacking MathJax into ${ZORVY_DEPS_DIR} (once per machine)")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env "ZORVY_DEPS_DIR=${ZORVY_DEPS_DIR}"
              bash "${PROJECT_SOURCE_DIR}/scripts/deps.d/20-mathjax.sh"
      RESULT_VARIABLE _zorvy_mathjax_result)
    if(NOT _zorvy_mathjax_result EQUAL 0 OR NOT EXISTS "${ZORVY_MATHJAX_SCRIPT}")
      message(WARNING "MathJax could not be prepared (run scripts/setup); formulas will show as source text")
    endif()
  endif()
endif()
include(Llama)
include(TestModels)
include(TDLib)
