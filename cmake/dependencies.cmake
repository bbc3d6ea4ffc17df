# Libraries of the start path. libcrypto and libutf8proc are linked statically
# and fmt/toml++ used header-only: every shared library costs start-up time.
find_package(simdjson REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)

find_library(CRYPTO_STATIC libcrypto.a REQUIRED)
find_library(UTF8PROC_STATIC libutf8proc.a REQUIRED)

add_library(telmoro_deps INTERFACE)
target_include_directories(telmoro_deps INTERFACE ${TOMLPP_INCLUDE_DIRS})
target_compile_definitions(telmoro_deps INTERFACE TOML_HEADER_ONLY=1 UTF8PROC_STATIC)
target_link_libraries(telmoro_deps INTERFACE
  simdjson::simdjson
  fmt::fmt-header-only
  nlohmann_json::nlohmann_json
  ${UTF8PROC_STATIC}
  ${CRYPTO_STATIC}
  ${CMAKE_DL_LIBS}
  pthread)
