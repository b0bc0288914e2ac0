#pragma once
// Path arithmetic on texts, without touching the file system.
#include <string>
#include <string_view>

namespace ostrilan::PathText {

// "c" for "/a/b/c" and "/a/b/c/"; "/" for "/".
std::string lastPathComponent(std::string_view path);
// "/a/b" for "/a/b/c" and "/a/b/c/"; "/" for "/a"; empty for a bare name.
std::string deletingLastPathComponent(std::string_view path);
// "vite" for "vite.js", "a.b" for "a.b.c"; a name whose only dot leads (".bin") is left alone.
std::string deletingPathExtension(std::string_view name);
// True when `path` is `folder` or lies below it ("/a/bc" is not within "/a/b").
bool isWithin(std::string_view path, std::string_view folder);

} // namespace ostrilan::PathText
