# Writes view/page_assets.h into the build tree: the page's style, body
# and script as string constants, so that alphaview carries them in itself
# and a page needs no file beside it. Run as cmake -P, with STYLE, BODY,
# SCRIPT and OUT defined.
file(READ ${STYLE} style)
file(READ ${BODY} body)
file(READ ${SCRIPT} script)
foreach(part style body script)
  string(FIND "${${part}}" ")page\"" end)
  if(NOT end EQUAL -1)
    message(FATAL_ERROR "${part} holds the end of its raw string: )page\"")
  endif()
endforeach()
file(WRITE ${OUT}.new
"// Made by cmake/page_assets.cmake from view/page.css, view/page.html and
// view/page.js: the page's own parts.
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
