#pragma once

#include <string>

// How a FreeTDS driver reads a value that starts with '{' in a connection
// text; the releases differ, and a value quoted for the other rule arrives
// changed or not at all.
enum class FreeTdsBraces {
    // Not told apart: only values that both rules read alike can be sent.
    Unknown,
    // FreeTDS up to 1.3.20 and 1.4.0 (Debian 12's and 13's 1.3.17): the
    // value runs to the first '}' that a ';' or the end of the text follows,
    // and is copied as it stands ("}}" stays two braces). A value holding
    // "};" cannot be carried.
    AsTheyStand,
    // FreeTDS 1.3.21, 1.4.1 and later (Debian 13's backports: 1.5.5), the
    // ODBC rule: "}}" stands for '}', and any other '}' ends the value; one
    // that a ';' or the end does not follow is a syntax error, refused
    // before anything is sent.
    Doubled,
};

// The rule of the FreeTDS driver that unixODBC knows as `driver` (its name
// in odbcinst.ini, or its library's path), found by asking the driver itself
// to read a connection text that tells the rules apart and that ends in a
// refusal before anything is looked up or sent. Asked once per driver and
// process; safe to call from any thread.
FreeTdsBraces freeTdsBracesOf(const std::string &driver);
