# What every Windows target shares: the wide-character Win32 API of Windows 10 and later, and
# programs linked whole (no MinGW runtime DLLs to ship beside them).
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00
                        WINVER=0x0A00)
add_link_options(-static -static-libgcc -static-libstdc++)
# The programs side by side, as the installer puts them (and the tests, which Wine runs there).
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
# Libraries of the prefix that scripts/build-windows-libs made (OpenSSL has no config file).
set(OPENSSL_ROOT_DIR ${VLM_WINDOWS_PREFIX})
set(OPENSSL_USE_STATIC_LIBS TRUE)

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)

# The program's icon, drawn once as an SVG, in the sizes Windows asks of an .ico.
set(icon_svg ${PROJECT_SOURCE_DIR}/packaging/icons/com.vellumor.UploadManager.svg)
set(VLM_WINDOWS_ICON ${PROJECT_BINARY_DIR}/windows/UploadManager.ico)
set(icon_pngs)
foreach(size 16 24 32 48 64 256)
  set(png ${PROJECT_BINARY_DIR}/windows/icon-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${icon_svg}
    DEPENDS ${icon_svg} VERBATIM)
  list(APPEND icon_pngs ${png})
endforeach()
add_custom_command(OUTPUT ${VLM_WINDOWS_ICON}
  COMMAND ${ICOTOOL} --create --output=${VLM_WINDOWS_ICON} ${icon_pngs}
  DEPENDS ${icon_pngs} VERBATIM)
add_custom_target(windows_icon DEPENDS ${VLM_WINDOWS_ICON})

# vlm_windows_resources(target description): the icon, the manifest (common controls 6, long
# paths, per-monitor DPI, the user's own rights) and the version record, linked into `target`.
function(vlm_windows_resources target description)
  set(VLM_RC_FILE_NAME ${target}.exe)
  set(VLM_RC_DESCRIPTION ${description})
  set(VLM_RC_ICON ${VLM_WINDOWS_ICON})
  set(VLM_RC_MANIFEST ${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest)
  set(rc ${PROJECT_BINARY_DIR}/windows/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
    "${VLM_WINDOWS_ICON};${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest")
  add_dependencies(${target} windows_icon)
endfunction()


# The JSON library is headers alone: the Linux package's, seen through a folder of their own so
# that no other Linux header comes near the Windows compiler.
find_path(VLM_JSON_HEADERS nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(json_include ${PROJECT_BINARY_DIR}/windows/include)
file(MAKE_DIRECTORY ${json_include})
file(CREATE_LINK ${VLM_JSON_HEADERS}/nlohmann ${json_include}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${json_include})
