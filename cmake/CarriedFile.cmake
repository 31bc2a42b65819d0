# Writes the C++ source that carries one file inside the program: its bytes as
# an array, registered under its name with seeding/CarriedFiles.h before
# main() runs. Run at build time by src/seeding/CMakeLists.txt, so that a
# changed file in assets/ is carried as it now is:
#
#   cmake -DINPUT=<file> -DNAME=<name> -DOUTPUT=<source.cpp> -P CarriedFile.cmake
#
# CMake and the compiler are all it needs: no tool has to be installed.
foreach(required INPUT NAME OUTPUT)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "CarriedFile.cmake: ${required} is not set")
    endif()
endforeach()
# The name goes into a string literal as it is.
if(NOT NAME MATCHES "^[A-Za-z0-9._-]+$")
    message(FATAL_ERROR "CarriedFile.cmake: \"${NAME}\" is not a plain file name")
endif()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR length "${digits} / 2")
if(length EQUAL 0)
    # C++ has no empty arrays; the length says 0 and the loader reports the
    # file as empty.
    set(array "0x00,")
else()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " array "${hex}")
    # Sixteen bytes a line (CMake's expressions have no counted repeats).
    string(REPEAT "0x[0-9a-f][0-9a-f], " 16 line)
    string(REGEX REPLACE "(${line})" "\\1\n    " array "${array}")
    string(REPLACE ", \n" ",\n" array "${array}")
    string(REGEX REPLACE "[ \n]+$" "" array "${array}")
endif()

file(WRITE "${OUTPUT}" "// Made by cmake/CarriedFile.cmake from ${NAME} at build time; edits are lost.

#include \"seeding/CarriedFiles.h\"

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t length = ${length};
const std::uint8_t bytes[] = {
    ${array}
};

const CarriedFileRegistration registration(\"${NAME}\", bytes, length);

} // namespace
")
