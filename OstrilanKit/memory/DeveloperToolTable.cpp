/*
 * Holds the developer tools as rows of literals and turns them into the hash map that name lookups
 * use. rows() keeps the list in a form that is easy to edit, and tools() copies it into Tool
 * values whose strings and command maps own their data. Both are function-local statics, so
 * neither exists before the first call and the map is built from a finished list. A new tool needs
 * one more row and no other code. The kind given here matters beyond the label: job discovery
 * separates the children of an agent and gathers build steps under a buildTool.
 */
#include "memory/DeveloperToolTable.h"

#include <vector>

namespace ostrilan::CommandDescriber {

namespace {

using K = JobKind;

// One tool as written in the source, before tools() copies it. Rows are filled by position, so the
// field order is part of the format: key and what are both plain C strings, and swapping them
// would still compile while making the label the lookup key. The empty default of commands lets a
// simple tool be written with three values. A command carries its own text and kind, which stand
// in place of the row's, so both have to be given even when just one differs: "start" of "next"
// changes the text and stays a devServer.
struct Row {
    const char* key;
    const char* what;
    JobKind kind;
    std::vector<std::pair<const char*, Tool::Command>> commands = {};
};

// Grouped by kind; the order is the table's own.
const std::vector<Row>& rows() {
    // The row's own text and kind describe the tool when no listed word applies, so they should
    // fit its plain use. For "vitest" that is a watcher, and "vitest run" becomes a buildTool
    // because it ends by itself; "cargo" is a buildTool, yet "cargo run" is a script and "cargo
    // watch" a watcher. Words match whole, so a short form needs an entry of its own, as "s"
    // beside "server" for "rails". Keys are the exact names looked up, including capitals
    // ("GradleDaemon"), a suffix ("manage.py") or a space and an option ("php -S"): looking up
    // "php" does not find that last one.
    static const std::vector<Row> table{
        // development web servers
        {"next",
         "Next.js dev server",
         K::devServer,
         {{"build", {"Next.js build", K::buildTool}},
          {"start", {"Next.js server", K::devServer}},
          {"lint", {"Next.js lint", K::buildTool}}}},
        {"next-server", "Next.js server", K::devServer},
        {"vite",
         "Vite dev server",
         K::devServer,
         {{"build", {"Vite build", K::buildTool}}, {"preview", {"Vite preview server", K::devServer}}}},
        {"nuxt", "Nuxt dev server", K::devServer, {{"build", {"Nuxt build", K::buildTool}}}},
        {"nuxi", "Nuxt dev server", K::devServer, {{"build", {"Nuxt build", K::buildTool}}}},
        {"astro", "Astro dev server", K::devServer, {{"build", {"Astro build", K::buildTool}}}},
        {"remix", "Remix dev server", K::devServer, {{"build", {"Remix build", K::buildTool}}}},
        {"react-scripts",
         "React dev server",
         K::devServer,
         {{"build", {"React build", K::buildTool}}, {"test", {"React tests", K::watcher}}}},
        {"react-router",
         "React Router dev server",
         K::devServer,
         {{"build", {"React Router build", K::buildTool}}}},
        {"webpack-dev-server", "webpack dev server", K::devServer},
        {"ng",
         "Angular dev server",
         K::devServer,
         {{"build", {"Angular build", K::buildTool}}, {"test", {"Angular tests", K::buildTool}}}},
        {"storybook", "Storybook", K::devServer, {{"build", {"Storybook build", K::buildTool}}}},
        {"start-storybook", "Storybook", K::devServer},
        {"expo", "Expo dev server", K::devServer},
        {"react-native", "React Native dev server", K::devServer},
        {"parcel", "Parcel dev server", K::devServer, {{"build", {"Parcel build", K::buildTool}}}},
        {"wrangler", "Wrangler dev server", K::devServer},
        {"vercel", "Vercel dev server", K::devServer},
        {"netlify", "Netlify dev server", K::devServer},
        {"gatsby", "Gatsby dev server", K::devServer, {{"build", {"Gatsby build", K::buildTool}}}},
        {"docusaurus",
         "Docusaurus dev server",
         K::devServer,
         {{"build", {"Docusaurus build", K::buildTool}}}},
        {"vitepress", "VitePress dev server", K::devServer, {{"build", {"VitePress build", K::buildTool}}}},
        {"svelte-kit", "SvelteKit dev server", K::devServer},
        {"nodemon", "nodemon (restarts on change)", K::devServer},
        {"ts-node-dev", "ts-node-dev (restarts on change)", K::devServer},
        {"http-server", "Static web server", K::devServer},
        {"live-server", "live-server dev server", K::devServer},
        {"serve", "Static web server", K::devServer},
        {"flask", "Flask dev server", K::devServer},
        {"uvicorn", "Uvicorn web server", K::devServer},
        {"gunicorn", "Gunicorn web server", K::devServer},
        {"hypercorn", "Hypercorn web server", K::devServer},
        {"fastapi", "FastAPI dev server", K::devServer},
        {"http.server", "Python web server", K::devServer},
        {"php -S", "PHP web server", K::devServer},
        {"streamlit", "Streamlit server", K::devServer},
        {"puma", "Puma web server", K::devServer},
        // watchers
        {"vitest", "Vitest", K::watcher, {{"run", {"Vitest run", K::buildTool}}}},
        // build daemons
        {"eslint_d", "ESLint daemon", K::buildDaemon},
        {"prettierd", "Prettier daemon", K::buildDaemon},
        {"GradleDaemon", "Gradle daemon", K::buildDaemon},
        {"KotlinCompileDaemon", "Kotlin compile daemon", K::buildDaemon},
        {"bazel", "Bazel daemon", K::buildDaemon},
        {"sccache", "sccache daemon", K::buildDaemon},
        {"dmypy", "mypy daemon", K::buildDaemon},
        // one-off builds, checks and test runs
        {"webpack",
         "webpack build",
         K::buildTool,
         {{"serve", {"webpack dev server", K::devServer}}, {"watch", {"webpack watcher", K::watcher}}}},
        {"turbo",
         "Turborepo",
         K::buildTool,
         {{"dev", {"Turborepo dev", K::devServer}}, {"daemon", {"Turborepo daemon", K::buildDaemon}}}},
        {"nx",
         "Nx",
         K::buildTool,
         {{"serve", {"Nx dev server", K::devServer}}, {"daemon", {"Nx daemon", K::buildDaemon}}}},
        {"tsc", "TypeScript type check", K::buildTool},
        {"vue-tsc", "Vue type check", K::buildTool},
        {"eslint", "ESLint", K::buildTool},
        {"prettier", "Prettier", K::buildTool},
        {"biome", "Biome", K::buildTool},
        {"jest", "Jest tests", K::buildTool},
        {"mocha", "Mocha tests", K::buildTool},
        {"playwright", "Playwright tests", K::buildTool},
        {"cypress", "Cypress tests", K::buildTool},
        {"rollup", "Rollup build", K::buildTool},
        {"esbuild", "esbuild", K::buildTool},
        {"tsup", "tsup build", K::buildTool},
        {"babel", "Babel build", K::buildTool},
        {"cargo",
         "Cargo build",
         K::buildTool,
         {{"run", {"Rust program (cargo run)", K::script}},
          {"watch", {"cargo watch", K::watcher}},
          {"test", {"Cargo tests", K::buildTool}}}},
        {"rustc", "Rust build", K::buildTool},
        {"go",
         "Go build",
         K::buildTool,
         {{"run", {"Go program (go run)", K::script}}, {"test", {"Go tests", K::buildTool}}}},
        {"GradleWrapperMain", "Gradle build", K::buildTool},
        {"GradleMain", "Gradle build", K::buildTool},
        {"mvn", "Maven build", K::buildTool},
        {"make", "Make build", K::buildTool},
        {"ninja", "Ninja build", K::buildTool},
        {"cmake", "CMake build", K::buildTool},
        {"pytest", "pytest tests", K::buildTool},
        {"mypy", "mypy type check", K::buildTool},
        {"ruff", "Ruff", K::buildTool},
        {"pyright", "Pyright type check", K::buildTool},
        {"mkdocs", "MkDocs", K::buildTool, {{"serve", {"MkDocs dev server", K::devServer}}}},
        {"jekyll", "Jekyll build", K::buildTool, {{"serve", {"Jekyll dev server", K::devServer}}}},
        {"hugo",
         "Hugo build",
         K::buildTool,
         {{"server", {"Hugo dev server", K::devServer}}, {"serve", {"Hugo dev server", K::devServer}}}},
        // editors' language servers
        {"tsserver", "TypeScript language server", K::languageServer},
        {"typescript-language-server", "TypeScript language server", K::languageServer},
        {"vtsls", "TypeScript language server", K::languageServer},
        {"sourcekit-lsp", "Swift language server", K::languageServer},
        {"rust-analyzer", "Rust language server", K::languageServer},
        {"gopls", "Go language server", K::languageServer},
        {"clangd", "C/C++ language server", K::languageServer},
        {"jdtls", "Java language server", K::languageServer},
        {"pylsp", "Python language server", K::languageServer},
        // databases, caches and data servers
        {"postgres", "PostgreSQL database", K::database},
        {"postmaster", "PostgreSQL database", K::database},
        {"mysqld", "MySQL database", K::database},
        {"mariadbd", "MariaDB database", K::database},
        {"redis-server", "Redis server", K::database},
        {"valkey-server", "Valkey server", K::database},
        {"mongod", "MongoDB database", K::database},
        {"memcached", "Memcached server", K::database},
        {"clickhouse", "ClickHouse database", K::database},
        {"clickhouse-server", "ClickHouse database", K::database},
        {"etcd", "etcd server", K::database},
        {"meilisearch", "Meilisearch server", K::database},
        {"typesense-server", "Typesense server", K::database},
        {"influxd", "InfluxDB database", K::database},
        {"qdrant", "Qdrant database", K::database},
        {"minio", "MinIO server", K::database},
        {"Elasticsearch", "Elasticsearch", K::database},
        // local language-model servers
        {"ollama", "Ollama", K::localAI},
        {"llama-server", "llama.cpp server", K::localAI},
        {"lms", "LM Studio server", K::localAI},
        {"vllm", "vLLM server", K::localAI},
        {"mlx_lm.server", "MLX model server", K::localAI},
        // coding agents
        {"claude", "Claude Code", K::agent},
        {"codex", "Codex", K::agent},
        {"gemini", "Gemini CLI", K::agent},
        {"aider", "Aider", K::agent},
        {"opencode", "OpenCode", K::agent},
        {"goose", "Goose", K::agent},
        {"amp", "Amp", K::agent},
        {"crush", "Crush", K::agent},
        {"cursor-agent", "Cursor Agent", K::agent},
        {"copilot", "GitHub Copilot CLI", K::agent},
        {"qwen", "Qwen Code", K::agent},
        // virtual machines
        {"limactl", "Lima virtual machine", K::virtualMachine},
        {"colima", "Colima virtual machine", K::virtualMachine},
        {"vfkit", "Virtual machine", K::virtualMachine},
        {"krunkit", "Virtual machine", K::virtualMachine},
        {"VBoxHeadless", "VirtualBox virtual machine", K::virtualMachine},
        // scripts
        {"tsx", "TypeScript script", K::script, {{"watch", {"tsx watcher", K::watcher}}}},
        {"manage.py", "Django command", K::script, {{"runserver", {"Django dev server", K::devServer}}}},
        {"rails",
         "Rails command",
         K::script,
         {{"server", {"Rails server", K::devServer}}, {"s", {"Rails server", K::devServer}}}},
        // other programs
        {"jupyter", "Jupyter", K::program},
        {"jupyter-lab", "JupyterLab", K::program},
        {"jupyter-notebook", "Jupyter Notebook", K::program},
        {"ipykernel_launcher", "Jupyter kernel", K::program},
    };
    // The reference stays good because the vector is static; its strings are literals, so the rows
    // own no text and nothing has to be freed with them.
    return table;
}

} // namespace

// Turns the rows into a map, so that a lookup by name costs one hash instead of a walk over the
// whole list. The order and grouping of the rows are lost here, so no caller may rely on the order
// in which the map is iterated. A name that is not a key is simply absent: use find or contains,
// since operator[] does not compile on a const map and at() throws.
const std::unordered_map<std::string, Tool>& tools() {
    // The lambda runs at once and its result initialises the static, which lets the map be filled
    // in a loop and still be const afterwards. The language makes threads that arrive during the
    // first call wait until it is complete, so no one sees a half-filled map and no lock is needed
    // here.
    static const std::unordered_map<std::string, Tool> table = [] {
        std::unordered_map<std::string, Tool> built;
        // Rows are read by reference and left unchanged; copying each would also copy its vector
        // of commands for nothing.
        for (const Row& row : rows()) {
            // The C strings become std::string copies here, so a row must not hold a null key or
            // text: building a string from null is undefined. The command map starts empty and
            // stays so for a row without commands, which then has the same text and kind whatever
            // its first argument is.
            Tool tool{row.what, row.kind, {}};
            // For "vite" this adds "build" (Vite build, a buildTool) and "preview" (Vite preview
            // server, a devServer). A word listed twice in one row keeps its first entry, as
            // emplace does not overwrite.
            for (const auto& [word, command] : row.commands)
                tool.commands.emplace(word, command);
            // The tool is moved because its strings and command map are not needed again. As with
            // the words, a key that appears in two rows keeps the first one and the later row has
            // no effect, without any error: look for an existing key before adding a row, and
            // change that one instead.
            built.emplace(row.key, std::move(tool));
        }
        return built;
    }();
    // Callers get the one shared map, not a copy, so a pointer or reference to a Tool in it stays
    // valid between calls.
    return table;
}

} // namespace ostrilan::CommandDescriber
