#include "seeding/CarriedFiles.h"

#include <map>
#include <mutex>
#include <string>

namespace {

struct Registry
{
    std::mutex mutex;
    // A node-based map: an entry never moves, so the pointers handed out stay valid.
    std::map<std::string, Bytes, std::less<>> files;
};

// Made on first use: the generated registrations run during static
// initialisation, in an order between sources that nothing fixes.
Registry &registry()
{
    static Registry instance;
    return instance;
}

} // namespace

const Bytes *carriedFile(std::string_view name)
{
    Registry &r = registry();
    const std::lock_guard lock(r.mutex);
    const auto found = r.files.find(name);
    return found == r.files.end() ? nullptr : &found->second;
}

bool registerCarriedFile(std::string_view name, Bytes bytes)
{
    Registry &r = registry();
    const std::lock_guard lock(r.mutex);
    return r.files.try_emplace(std::string(name), std::move(bytes)).second;
}

CarriedFileRegistration::CarriedFileRegistration(std::string_view name, const std::uint8_t *bytes,
                                                 std::size_t length)
{
    // The build gives every file of assets/ its own name, so this cannot
    // collide; there is no one to tell before main() anyway.
    registerCarriedFile(name, Bytes(bytes, bytes + length));
}
