# cmake -DLIBRARY=<shared library> -DHEADERS=<folder of the public headers> -DNM=<nm>
#       -DCALLERS=<program>[|<program>...] -P check_called_exports.cmake
# Fails when the library exports a function that none of the caller programs (tests linked against
# the shared library) refers to, and lists those functions. Private members of the exported
# classes are left out: a host cannot name them. Vtables and type information are data, not calls.
# A reference is not yet a call with its effect checked; it only makes a forgotten export show.
foreach(variable LIBRARY HEADERS NM CALLERS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_called_exports.cmake needs -D${variable}=...")
  endif()
endforeach()

# Both listings unsorted, so line k of the mangled one is line k of the demangled one.
function(read_symbols file options out)
  execute_process(COMMAND "${NM}" ${options} "${file}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm could not read ${file}")
  endif()
  # Keep the text of each line after the address and type letter (or the padding of an undefined
  # one); semicolons never occur in symbol names, so the listing becomes a CMake list of lines.
  string(REGEX REPLACE "\n$" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(names)
  foreach(line ${lines})
    if(line MATCHES "^[0-9a-fA-F ]+ [A-Za-z] (.+)$")
      string(REGEX REPLACE "@.*$" "" name "${CMAKE_MATCH_1}")
      list(APPEND names "${name}")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Members declared under "private:" of the exported classes, as Class::member.
set(private_members)
file(GLOB headers "${HEADERS}/*.h")
foreach(header ${headers})
  file(STRINGS "${header}" lines)
  set(class "")
  set(access "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^class LUMIQ_API ([A-Za-z_][A-Za-z0-9_]*)")
      set(class "${CMAKE_MATCH_1}")
      set(access "private")
    elseif(class AND line MATCHES "^};")
      set(class "")
    elseif(class AND line MATCHES "^(public|protected|private):")
      set(access "${CMAKE_MATCH_1}")
    elseif(class AND access STREQUAL "private" AND line MATCHES "([A-Za-z_~][A-Za-z0-9_]*)\\(")
      list(APPEND private_members "${class}::${CMAKE_MATCH_1}")
    endif()
  endforeach()
endforeach()

read_symbols("${LIBRARY}" "-Dp;--defined-only" mangled)
read_symbols("${LIBRARY}" "-DpC;--defined-only" demangled)
list(LENGTH mangled count)
list(LENGTH demangled demangled_count)
if(NOT count EQUAL demangled_count)
  message(FATAL_ERROR "The mangled and demangled listings of ${LIBRARY} differ in length")
endif()

set(exports)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  list(GET mangled ${index} symbol)
  list(GET demangled ${index} name)
  if(symbol MATCHES "^_ZT[VIS]")
    continue()
  endif()
  string(REGEX REPLACE "\\(.*$" "" qualified "${name}")
  list(FIND private_members "${qualified}" private)
  if(private EQUAL -1)
    list(APPEND exports "${name}")
  endif()
endforeach()
# Constructors and destructors come in several variants of one demangled name.
list(REMOVE_DUPLICATES exports)

string(REPLACE "|" ";" callers "${CALLERS}")
set(referenced)
foreach(caller ${callers})
  # The dynamic symbols: functions the program calls in the library, and the library's variables
  # it reads (copied into the program when it starts, so defined there).
  read_symbols("${caller}" "-DC" names)
  list(APPEND referenced ${names})
endforeach()

set(missing)
foreach(name ${exports})
  list(FIND referenced "${name}" found)
  if(found EQUAL -1)
    list(APPEND missing "${name}")
  endif()
endforeach()

list(LENGTH exports export_count)
if(missing)
  list(LENGTH missing missing_count)
  string(REPLACE ";" "\n  " missing_lines "${missing}")
  message(FATAL_ERROR "${missing_count} of ${export_count} functions of ${LIBRARY} are called by no test "
                      "through the library:\n  ${missing_lines}")
endif()
message(STATUS "Every one of the ${export_count} functions a host can call is called through the library")
