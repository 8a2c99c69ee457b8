# Writes view/page_assets.h into the build tree: the page's style, body
# and script as string constants, so that alphaview carries them in itself
# and a page needs no file beside it. Run as cmake -P, with PAGE (the
# page's folder) and OUT defined.
#
# The script is written as modules, each one concern, which Node.js's tests
# and eslint read as they are; the page carries them as one script, in the
# order below (each after what it needs at its start), without their
# imports and exports, in one scope of its own.
set(modules format context columns turns run words predict draw player quiz main)
file(READ ${PAGE}/page.css style)
file(READ ${PAGE}/page.html body)
set(script "'use strict';\n\n(function () {\n")
foreach(module ${modules})
  file(READ ${PAGE}/${module}.mjs text)
  string(REGEX REPLACE "import {[^}]*} from '[^']*';\n" "" text "${text}")
  string(REPLACE "\nexport " "\n" text "${text}")
  if(text MATCHES "(^|\n)(import|export)[ {]")
    message(FATAL_ERROR "${module}.mjs: an import or export the page cannot carry")
  endif()
  string(APPEND script "\n// ${module}.mjs\n${text}")
endforeach()
string(APPEND script "})();\n")
foreach(part style body script)
  string(FIND "${${part}}" ")page\"" end)
  if(NOT end EQUAL -1)
    message(FATAL_ERROR "${part} holds the end of its raw string: )page\"")
  endif()
endforeach()
file(WRITE ${OUT}.new
"// Made by cmake/page_assets.cmake from view/page/: the page's own
// parts.
#ifndef VIEW_PAGE_ASSETS_H_
#define VIEW_PAGE_ASSETS_H_
inline constexpr char kPageStyle[] = R\"page(${style})page\";
inline constexpr char kPageBody[] = R\"page(${body})page\";
inline constexpr char kPageScript[] = R\"page(${script})page\";
#endif  // VIEW_PAGE_ASSETS_H_
")
# Only where it changed, so that what includes it is not built again for
# nothing (configure_file, as file(COPY_FILE) needs CMake 3.21).
configure_file(${OUT}.new ${OUT} COPYONLY)
file(REMOVE ${OUT}.new)
