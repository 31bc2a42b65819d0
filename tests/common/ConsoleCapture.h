#pragma once

#include <QByteArray>

#include <cstdio>
#include <unistd.h>

// Everything the process writes to its standard output and error while it
// lives, whoever writes it: the core, the driver manager, a driver. The core
// reports failures only by exceptions, and writes past Qt's message handler
// when it writes at all, so a test that wants the console quiet watches the
// descriptors themselves. The descriptors are restored at finish() or when
// the capture goes, whichever comes first.
class ConsoleCapture
{
  public:
    ConsoleCapture()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        m_file = std::tmpfile();
        if (!m_file)
            return;
        m_out = dup(STDOUT_FILENO);
        m_err = dup(STDERR_FILENO);
        dup2(fileno(m_file), STDOUT_FILENO);
        dup2(fileno(m_file), STDERR_FILENO);
    }
    ~ConsoleCapture()
    {
        restore();
        if (m_file)
            std::fclose(m_file);
    }
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    bool isCapturing() const { return m_file && m_out >= 0 && m_err >= 0; }

    // What was written so far; the console is the process's own again after it.
    QByteArray finish()
    {
        restore();
        QByteArray written;
        if (!m_file)
            return written;
        std::rewind(m_file);
        char buffer[4096];
        std::size_t read = 0;
        while ((read = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            written.append(buffer, qsizetype(read));
        return written;
    }

  private:
    void restore()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        if (m_out >= 0) {
            dup2(m_out, STDOUT_FILENO);
            close(m_out);
            m_out = -1;
        }
        if (m_err >= 0) {
            dup2(m_err, STDERR_FILENO);
            close(m_err);
            m_err = -1;
        }
    }

    std::FILE *m_file = nullptr;
    int m_out = -1;
    int m_err = -1;
};
