#include "shell/shell.h"

#include <memory>
#include <optional>
#include <utility>
#include <string_view>

#include "core/config.h"
#include "display/windows.h"
#include "platform/dos/console.h"
#include "platform/dos/env.h"
#include "platform/dos/process.h"
#include "platform/kit/kit.h"
#include "serial/driver.h"

ShellState g_shell;

namespace {

constexpr int FIELD_ON_SCREEN = 46;

// The shells that read their start-up file from ENV when interactive.
constexpr std::string_view POSIX_SHELLS[] = {"sh", "dash", "ash", "ksh", "mksh", "pdksh", "posh", "yash"};

std::string base_name(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The start-up file's commands after the user's own: EXIT leaves as exit does, and the
// reminder stands on a line of its own above the user's prompt.
std::string our_commands() {
    return std::string("EXIT() { exit \"$@\"; }\n") + "PS1='" + SHELL_REMINDER + "\n'\"$PS1\"\n";
}

// The user's environment variable ENV as it was, kept for our start-up file to read.
constexpr const char* USER_ENV = "QUORREL_USER_ENV";

// Hold the KAM back while a command has the terminal, or let it send again.
void hold_kam(bool hold) { port_hold_sender(hold, Port); }

// An environment change that is undone when it goes out of scope.
class EnvChange {
public:
    EnvChange(std::string name, const std::string& value) : name_(std::move(name)), old_(env_get(name_)) {
        if (value.empty())
            env_unset(name_);
        else
            env_set(name_, value);
    }
    ~EnvChange() {
        if (old_)
            env_set(name_, *old_);
        else
            env_unset(name_);
    }
    EnvChange(const EnvChange&) = delete;
    EnvChange& operator=(const EnvChange&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Run the command processor for interactive use, with our start-up file.
void run_interactive() {
    ShellStart start = interactive_start(command_processor());
    std::string file;
    if (!start.startup_text.empty()) file = make_private_file("quorrel-shell-", start.startup_text);
    std::vector<std::string> args = start.args;
    std::vector<std::unique_ptr<EnvChange>> changes;
    for (const auto& [name, value] : start.env) changes.push_back(std::make_unique<EnvChange>(name, value));
    if (!file.empty()) {
        if (start.startup_in_env)
            changes.push_back(std::make_unique<EnvChange>("ENV", file));
        else
            args.insert(args.begin() + 1, {"--rcfile", file});
    }
    run_program(args);
    changes.clear();
    remove_private_file(file);
}

// Up and Down at the ALT-R prompt: where in the history the field is, and what was
// typed before the first Up (given back by Down past the newest command).
struct Recall {
    size_t at;         // index into the history; its size for the line being typed
    std::string draft;
};

EntryKey recall_key(void* ctx, int code, int sc, std::string& text, EntryEnd&) {
    if (code != 0 || (sc != scan::UP && sc != scan::DOWN)) return EntryKey::field;
    Recall& r = *static_cast<Recall*>(ctx);
    const std::vector<std::string>& h = g_shell.history;
    if (sc == scan::UP) {
        if (r.at == 0) return EntryKey::ignore;
        if (r.at == h.size()) r.draft = text;
        text = h[--r.at];
        return EntryKey::recall;
    }
    if (r.at >= h.size()) return EntryKey::ignore;
    ++r.at;
    text = r.at == h.size() ? r.draft : h[r.at];
    return EntryKey::recall;
}

void remember_command(const std::string& text) {
    std::vector<std::string>& h = g_shell.history;
    if (text.empty() || (!h.empty() && h.back() == text)) return;
    h.push_back(text);
    if (h.size() > COMMAND_HISTORY) h.erase(h.begin());
}

} // namespace

void reset_shell() { g_shell = ShellState{}; }

ShellStart interactive_start(const std::string& processor) {
    ShellStart s;
    const std::string name = base_name(processor);
    if (name == "bash") {
        // --rcfile takes the place of the user's ~/.bashrc (and the system's), so ours
        // reads them first.
        s.args = {processor, "-i"};
        s.startup_text = "if [ -f /etc/bash.bashrc ]; then . /etc/bash.bashrc; fi\n"
                         "if [ -f \"$HOME/.bashrc\" ]; then . \"$HOME/.bashrc\"; fi\n" +
                         our_commands();
        return s;
    }
    for (std::string_view posix : POSIX_SHELLS) {
        if (name != posix) continue;
        // ENV names our file; it puts the user's own ENV back, so that what the shell
        // starts never names our file (gone once the shell ends), and reads that first.
        s.args = {processor, "-i"};
        s.env = {{USER_ENV, env_get("ENV").value_or("")}};
        s.startup_text = std::string("if [ -n \"${") + USER_ENV + ":-}\" ]; then ENV=$" + USER_ENV +
                         "; export ENV; . \"$" + USER_ENV + "\"; else unset ENV; fi\nunset " + USER_ENV +
                         "\n" + our_commands();
        s.startup_in_env = true;
        return s;
    }
    // Another command processor: started as it is, with the reminder in PS1.
    s.args = {processor};
    std::string ps1 = std::string(SHELL_REMINDER) + "\n" + env_get("PS1").value_or("$ ");
    s.env = {{"PS1", ps1}};
    return s;
}

void prompt_dos_command() {
    KitWindow* w = popup_open(10, 7, 61, 11, entry_key_attr());
    if (!w) return;
    wn_puts_at(w, 0, 0, " Please enter the command now (ESC to abort)");
    wn_puts_at(w, 0, 1, "  ");
    // Letters stay as typed: case matters to the commands.
    std::string text;
    Recall recall{g_shell.history.size(), {}};
    EntryOptions options;
    options.on_key = recall_key;
    options.ctx = &recall;
    // The command goes to the system, whose file names are UTF-8.
    options.charset = LineCharset::utf8;
    EntryEnd end = wn_entry(w, 2, 1, FIELD_ON_SCREEN, COMMAND_FIELD_MAX, Picture::any,
                            entry_attr(), text, options);
    popup_close(w);
    if (end == EntryEnd::esc) return;
    remember_command(text);
    run_command(text);
}

void run_command(const std::string& given, AfterCommand after) {
    // A line end kept from the key file ends the command; it is not part of it.
    std::string text = given.substr(0, given.find_last_not_of("\r\n") + 1);

    hold_kam(true);
    {
        std::optional<std::string> prompt = env_get("PROMPT");
        EnvChange reminder("PROMPT", std::string(SHELL_REMINDER) + "$_" + prompt.value_or(""));
        // Only a real terminal shows the output (the headless screen of tests has none).
        const bool on_terminal = kit_on_terminal();
        kit_suspend();
        if (text.empty()) {
            run_interactive();
        } else {
            run_command_processor(text);
            // The output stays for reading; a termination signal ends the wait too.
            if (on_terminal && after == AfterCommand::wait_for_key) console_pause(RETURN_PROMPT);
        }
        kit_resume();
    }
    hold_kam(false);
    kit_redraw_all();
}
