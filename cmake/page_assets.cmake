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
# Each module is a string of its own, as a compiler need take no string
# longer than 65,536 characters; the page joins them.
set(script "R\"page('use strict';\n\n(function () {\n)page\"")
foreach(module ${modules})
  file(READ ${PAGE}/${module}.mjs text)
  string(REGEX REPLACE "import {[^}]*} from '[^']*';\n" "" text "${text}")
  string(REPLACE "\nexport " "\n" text "${text}")
  if(text MATCHES "(^|\n)(import|export)[ {]")
    message(FATAL_ERROR "${module}.mjs: an import or export the page cannot carry")
  endif()
  string(LENGTH "${text}" length)
  if(length GREATER 60000)
    message(FATAL_ERROR "${module}.mjs: longer than a compiler need take as one string")
  endif()
  string(FIND "${text}" ")page\"" end)
  if(NOT end EQUAL -1)
    message(FATAL_ERROR "${module}.mjs holds the end of its raw string: )page\"")
  endif()
  string(APPEND script ",\n    R\"page(\n// ${module}.mjs\n${text})page\"")
endforeach()
string(APPEND script ",\n    R\"page(})();\n)page\"")
foreach(part style body)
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
inline constexpr const char* kPageScript[] = {${script}};
#endif  // VIEW_PAGE_ASSETS_H_
")
# Only where it changed, so that what includes it is not built again for
# nothing (configure_file, as file(COPY_FILE) needs CMake 3.21).
configure_file(${OUT}.new ${OUT} COPYONLY)
file(REMOVE ${OUT}.new)
