# The game page and its third-party parts.
#
#   include(cmake/WebAssets.cmake)
#   pomelyn_web_assets(${CMAKE_BINARY_DIR}/bundle/share/pomelyn/web)
#
# defines the target `web_assets` (built by default) which
#   - installs the npm packages of package-lock.json into the build folder
#     (BUILD/web_assets/npm/node_modules) with `npm ci`, again whenever they went
#     missing or the lock changed; the source tree is only read,
#   - copies web/ into DEST_DIR,
#   - copies three.js into DEST_DIR/lib and the two fonts' latin .woff2 files
#     into DEST_DIR/fonts, each with its package's licence,
# and installs DEST_DIR to share/pomelyn/web.
#
# Offline builds: -DPOMELYN_NPM_CACHE=DIR runs `npm ci --offline` from the npm
# cache DIR (scripts/npm-cache.sh fills one); -DPOMELYN_NODE_MODULES=DIR takes
# the packages from a node_modules folder that already holds them, without npm.
# If nobody calls pomelyn_web_assets(), it runs at the end of the top-level
# directory with the bundle path above.

include_guard(GLOBAL)

get_filename_component(POMELYN_WEB_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# Font files the page's @font-face rules name (style.css).
set(POMELYN_WEB_FONTS
  "@fontsource/fredoka|fredoka|fredoka-latin-400-normal.woff2"
  "@fontsource/fredoka|fredoka|fredoka-latin-500-normal.woff2"
  "@fontsource/fredoka|fredoka|fredoka-latin-600-normal.woff2"
  "@fontsource/baloo-bhaijaan-2|baloo-bhaijaan-2|baloo-bhaijaan-2-latin-400-normal.woff2"
  "@fontsource/baloo-bhaijaan-2|baloo-bhaijaan-2|baloo-bhaijaan-2-latin-600-normal.woff2")

function(pomelyn_web_assets DEST_DIR)
  if(TARGET web_assets)
    return()
  endif()
  set(root "${POMELYN_WEB_ROOT}")
  set(stamp_dir "${CMAKE_BINARY_DIR}/web_assets")
  file(MAKE_DIRECTORY "${stamp_dir}")

  # 1. npm packages
  set(POMELYN_NPM_CACHE "" CACHE PATH
    "npm cache to install the game page's packages from, offline (see scripts/npm-cache.sh)")
  set(POMELYN_NODE_MODULES "" CACHE PATH
    "node_modules folder that already holds the game page's packages; npm is not run")
  set(npm_stamp "${stamp_dir}/npm-ci.stamp")
  set(have_modules FALSE)
  if(POMELYN_NODE_MODULES)
    set(modules "${POMELYN_NODE_MODULES}")
    if(NOT EXISTS "${modules}/three/package.json")
      message(FATAL_ERROR "POMELYN_NODE_MODULES=${modules} does not hold the package three")
    endif()
    add_custom_command(OUTPUT "${npm_stamp}"
      COMMAND "${CMAKE_COMMAND}" -E touch "${npm_stamp}" VERBATIM)
    set(have_modules TRUE)
  else()
    set(npm_dir "${stamp_dir}/npm")
    set(modules "${npm_dir}/node_modules")
    file(MAKE_DIRECTORY "${npm_dir}")
    if(NOT EXISTS "${modules}/three/package.json")
      # node_modules went away: the stamp no longer tells the truth
      file(REMOVE "${npm_stamp}")
    endif()
    find_program(POMELYN_NPM npm)
    if(POMELYN_NPM)
      # No install scripts: the packages are plain files, and a build runs no fetched code.
      set(npm_args ci --ignore-scripts --no-audit --no-fund --loglevel=error)
      if(POMELYN_NPM_CACHE)
        list(APPEND npm_args --offline "--cache=${POMELYN_NPM_CACHE}")
      endif()
      add_custom_command(
        OUTPUT "${npm_stamp}"
        COMMAND "${CMAKE_COMMAND}" -E copy_if_different
                "${root}/package.json" "${root}/package-lock.json" "${npm_dir}"
        COMMAND "${POMELYN_NPM}" ${npm_args}
        COMMAND "${CMAKE_COMMAND}" -E touch "${npm_stamp}"
        DEPENDS "${root}/package-lock.json" "${root}/package.json"
        WORKING_DIRECTORY "${npm_dir}"
        COMMENT "Installing the game page's npm packages"
        VERBATIM)
      set(have_modules TRUE)
    else()
      message(WARNING "npm not found and POMELYN_NODE_MODULES not given: "
                      "the game page will lack three.js and its fonts")
    endif()
  endif()

  # 2. the page itself
  file(GLOB_RECURSE page_files CONFIGURE_DEPENDS "${root}/web/*")
  set(page_stamp "${stamp_dir}/page.stamp")
  add_custom_command(
    OUTPUT "${page_stamp}"
    COMMAND "${CMAKE_COMMAND}" -E copy_directory "${root}/web" "${DEST_DIR}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${page_stamp}"
    DEPENDS ${page_files}
    COMMENT "Copying the game page"
    VERBATIM)
  set(outputs "${page_stamp}")

  # 3. three.js and fonts
  if(have_modules)
    # The game's logic tests import the same packages under node.
    set_property(GLOBAL PROPERTY POMELYN_NODE_MODULES_DIR "${modules}")
    set(copies
      "${modules}/three/build/three.module.js|lib/three.module.js"
      "${modules}/three/build/three.core.js|lib/three.core.js"
      "${modules}/three/LICENSE|lib/LICENSE")
    foreach(entry IN LISTS POMELYN_WEB_FONTS)
      string(REPLACE "|" ";" fields "${entry}")
      list(GET fields 0 pkg)
      list(GET fields 1 short)
      list(GET fields 2 file)
      list(APPEND copies "${modules}/${pkg}/files/${file}|fonts/${file}")
      list(APPEND copies "${modules}/${pkg}/LICENSE|fonts/${short}-LICENSE.txt")
    endforeach()
    list(REMOVE_DUPLICATES copies)
    set(commands "")
    set(third_party_outputs "")
    foreach(entry IN LISTS copies)
      string(REPLACE "|" ";" fields "${entry}")
      list(GET fields 0 from)
      list(GET fields 1 to)
      list(APPEND commands COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${from}" "${DEST_DIR}/${to}")
      list(APPEND third_party_outputs "${DEST_DIR}/${to}")
    endforeach()
    add_custom_command(
      OUTPUT ${third_party_outputs}
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${DEST_DIR}/lib" "${DEST_DIR}/fonts"
      ${commands}
      DEPENDS "${npm_stamp}"
      COMMENT "Copying three.js and fonts"
      VERBATIM)
    list(APPEND outputs ${third_party_outputs})
  endif()

  add_custom_target(web_assets ALL DEPENDS ${outputs})
  install(DIRECTORY "${DEST_DIR}/" DESTINATION "share/pomelyn/web")
endfunction()

function(_pomelyn_web_assets_default)
  if(NOT TARGET web_assets)
    pomelyn_web_assets("${CMAKE_BINARY_DIR}/bundle/share/pomelyn/web")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _pomelyn_web_assets_default)
