#include "base/Secret.h"

#include "platform/WipeMemory.h"

#include <algorithm>
#include <utility>

Secret::Secret(std::string_view text)
{
    // Past the short-string buffer from the start: the text lives on the
    // heap, in the one block that wipe() clears.
    m_text.reserve(std::max<std::size_t>(text.size(), 32));
    m_text.assign(text);
}

Secret::Secret(Secret &&other) noexcept : m_text(std::move(other.m_text))
{
    other.wipe();
}

Secret &Secret::operator=(Secret &&other) noexcept
{
    if (this != &other) {
        wipe();
        m_text = std::move(other.m_text);
        other.wipe();
    }
    return *this;
}

void Secret::wipe()
{
    wipeMemory(m_text.data(), m_text.capacity());
    m_text.clear();
}
