#pragma once

#include <string>

// Values that a driver hands out changed, without an error, and how to find
// them on the server before they are written anywhere.
//
// psqlODBC reads every date and time stamp into a structure of its own and
// writes that out as the text the tool gets: a date loses its era (0044-03-15
// BC comes out as 0044-03-15), infinities become ordinary dates or none,
// years past 9999 are cut, and a time stamp with time zone loses its offset,
// so that it is read back in the session's time zone, where an hour the
// clocks go through twice names two instants. Time stamps BC keep their era.
//
// The query that gives the server's own text of the first value of `column`
// in the rows of `query` (a select, markers as '?') that the driver would hand
// out changed; empty when it hands out every value of that type exactly.
std::string firstChangedValueQuery(const std::string &driverName, const std::string &dbmsName,
                                   const std::string &query, const std::string &column,
                                   const std::string &typeName);
