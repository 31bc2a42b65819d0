#include "db/FreeTdsBraces.h"

#include "base/Text.h"
#include "base/Utf.h"
#include "db/OdbcHandles.h"

#include <sqlext.h>

#include <map>
#include <mutex>

namespace {

// What the driver is asked to read. 1.5.5 refuses it at the '}' that
// neither ';' nor the end follows ("Syntax error in connection string").
// 1.3.17 takes "x}y" for the application name, and then the unknown
// encryption stops it before it goes looking for the server ("Local
// configuration error"): a release that took the braces as they stand. The
// server is there so that no release could go looking for a default one by
// name. Neither sends anything nor opens a network socket (strace -f -e
// trace=network: 1.5.5 none at all, 1.3.17 only the C library's netlink and
// nscd sockets, local to the machine, in turning the numeric address into
// one). 1.3.17 keeps nothing of it either (AddressSanitizer), where a text
// naming both SERVER and SERVERNAME, refused while it is read, leaves the
// driver's login behind; 1.5.5 keeps a few hundred bytes of its refusal,
// once per process.
constexpr std::string_view probeTerms = ";APP={x}y};SERVER=127.0.0.1;Encryption=bogus";

FreeTdsBraces askDriver(const std::string &driver)
{
    OdbcConnectionHandle handle;
    if (!handle.isValid())
        return FreeTdsBraces::Unknown;
    handle.setAttribute(SQL_ATTR_LOGIN_TIMEOUT, 2);
    const std::string text = "DRIVER={" + Text::replaced(driver, "}", "}}") + "}" +
                             std::string(probeTerms);
    const std::string refusal = handle.connect(Utf::toUtf16(text));
    if (refusal.find("Syntax error in connection string") != std::string::npos)
        return FreeTdsBraces::Doubled;
    if (refusal.find("Local configuration error") != std::string::npos)
        return FreeTdsBraces::AsTheyStand;
    return FreeTdsBraces::Unknown;
}

} // namespace

FreeTdsBraces freeTdsBracesOf(const std::string &driver)
{
    static std::mutex asking;
    static std::map<std::string, FreeTdsBraces> answers;
    const std::lock_guard lock(asking);
    const auto known = answers.find(driver);
    if (known != answers.end())
        return known->second;
    const FreeTdsBraces braces = askDriver(driver);
    answers[driver] = braces;
    return braces;
}
