#pragma once

#include "app/SeedingRun.h"
#include "app/SettingsFacts.h"
#include "seeding/SeedingParts.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// The program's one window on Windows, as the Linux window is on Qt: a small
// always-on-top tool window, "Set Scaffolding", whose one button gives every
// user the "Scaffolding" desktop object. The run goes on a thread of its
// own (SeedingRun); what it tells arrives as posted messages, so that the
// window stays live and every box is shown on the window's thread.
class MainWindow
{
  public:
    // Builds the window and its parts and loads the pictures; throws when a
    // picture is missing or broken. `title` is every box's title.
    MainWindow(HINSTANCE instance, std::wstring title);
    ~MainWindow();
    MainWindow(const MainWindow &) = delete;
    MainWindow &operator=(const MainWindow &) = delete;

    HWND handle() const { return m_window; }

    // Sets WorkDir and gives the components the settings file there; an
    // error is shown in a box, and the window opens all the same.
    void formCreate();
    // Centres the window on the primary screen, shows it and gives the
    // button the focus.
    void show(int showCommand);

    void showMessage(const std::string &text) const;
    void showException(const std::string &message) const;

  private:
    // What the run tells, on the run's thread, handed to the window's.
    class Observer : public SeedingObserver
    {
      public:
        Observer(HWND window, WPARAM run) : m_window(window), m_run(run) {}
        void progressed(std::size_t done, std::size_t total) override;
        void completed(SeedingResult result) override;
        void failed(const std::string &message) override;
        void stopped() override;
        std::string message() const;

      private:
        HWND m_window;
        WPARAM m_run;
        mutable std::mutex m_mutex;
        std::string m_message;
    };

    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT handle(UINT message, WPARAM w, LPARAM l);

    void buttonClick();
    void closeAsked();
    // The run has ended: the window is as before the press, an open
    // question is gone. Returns false when the question was still open: the
    // run's message then comes again once the question's box is gone.
    bool endRun(UINT message, WPARAM w, LPARAM l);
    void setButtonText(const std::string &text);

    HINSTANCE m_instance;
    std::wstring m_title;
    HWND m_window = nullptr;
    HWND m_button = nullptr;
    HFONT m_font = nullptr;
    HICON m_icon = nullptr;
    SeedingParts m_parts;
    SettingsFileFacts m_settings;
    // Declared before the run: the run's thread still tells it as it ends.
    std::unique_ptr<Observer> m_observer;
    std::unique_ptr<SeedingRun> m_run;
    WPARAM m_runNumber = 0;       // tells a run's late messages from the next run's
    bool m_questionOpen = false;  // the stop question's box is up
    bool m_stopRequested = false; // answered yes: the run is unwinding
};
