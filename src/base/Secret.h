#pragma once

#include <string>
#include <string_view>

// A password in memory: held in one buffer that is overwritten with zeros
// when it goes or at wipe(). Moved, never copied. The buffer is reserved once
// and never grows, so no stale copy of it stays behind in freed memory.
class Secret
{
  public:
    Secret() = default;
    explicit Secret(std::string_view text);
    ~Secret() { wipe(); }
    Secret(Secret &&other) noexcept;
    Secret &operator=(Secret &&other) noexcept;
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;

    const std::string &text() const { return m_text; }
    bool empty() const { return m_text.empty(); }
    void wipe();

  private:
    std::string m_text;
};
