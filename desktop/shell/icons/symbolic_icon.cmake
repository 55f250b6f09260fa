# Makes the symbolic icon from the app icon: the wave alone, in the one colour a theme recolours, framed on a
# square around it. Run as `cmake -DSOURCE=<icon.svg> -DOUTPUT=<symbolic.svg> -P symbolic_icon.cmake`.
#
# The source marks the wave as <g id="wave" ...>…</g>, drawn in 48 units with filled shapes only.

file(READ "${SOURCE}" svg)
if(NOT svg MATCHES "<g id=\"wave\"[^>]*>(.*)</g>[ \t\r\n]*</g>[ \t\r\n]*</svg>")
  message(FATAL_ERROR "${SOURCE}: no <g id=\"wave\"> group as the last group of the icon")
endif()
set(shapes "${CMAKE_MATCH_1}")
string(REGEX REPLACE " fill=\"[^\"]*\"" "" shapes "${shapes}")
# The wave spans x 11…40.4 and y 10…38: a 30-unit square centred on it.
file(WRITE "${OUTPUT}" "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"10.7 9 30 30\">
  <g fill=\"#2e3436\">${shapes}</g>
</svg>
")
