#pragma once
// A home folder for one run of a development tool, so that nothing it saves lands among the user's
// files: a fresh "ostrilan-snapshot-…" folder in the temporary folder, with HOME and every
// XDG_*_HOME variable pointed inside it (the four base folders always, and any other XDG_*_HOME the
// environment holds). The user's saved results (the files of the app's data folder) and the chosen
// assistant provider and models are copied in, never moved or written back. The destructor puts
// every variable back as it was and removes the folder.
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ostrilan::ui {

class ThrowawayHome {
  public:
    // Fails with a sentence when the folder cannot be made.
    static std::expected<std::unique_ptr<ThrowawayHome>, std::string> make();
    ~ThrowawayHome();
    ThrowawayHome(const ThrowawayHome&) = delete;
    ThrowawayHome& operator=(const ThrowawayHome&) = delete;

    // The folder, which is also HOME while this lives.
    const std::string& path() const { return path_; }

  private:
    explicit ThrowawayHome(std::string path) : path_(std::move(path)) {}
    void point(const std::string& variable, const std::string& value);
    std::string path_;
    std::map<std::string, std::optional<std::string>> saved_; // each variable as it was
};

} // namespace ostrilan::ui
