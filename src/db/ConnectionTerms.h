#pragma once

#include "base/Secret.h"

#include <functional>
#include <string>
#include <string_view>

// What a connection is made of: the terms of an OLE DB connection string
// that this tool acts on. The password is not kept with the others: it is
// asked for at each login, held in one Secret for the login's length and
// wiped when the login is done or has failed.
struct ConnectionTerms
{
    std::string provider = "SQLOLEDB";
    std::string userId;
    std::string initialCatalog;
    std::string dataSource;
    std::function<Secret()> password;

    // Reads an OLE DB connection string ("Provider=SQLOLEDB.1;Password=...;
    // User ID=...;Initial Catalog=...;Data Source=..."). Other terms
    // ("Persist Security Info" and the like) are accepted and ignored. Throws
    // DbError on a malformed string or a provider other than SQLOLEDB; the
    // message never repeats the string: it may hold the password.
    static ConnectionTerms parse(std::string_view text);
};
