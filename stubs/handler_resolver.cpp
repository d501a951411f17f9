/*
 * Looks names up by scanning the syscall and stub tables in order, and gives back either the
 * table's own spelling or the handler. The three public functions all go through findCanonical,
 * which yields a pointer to a table entry or null, so name queries and handler lookups share one
 * matching rule.
 */
#include "stubs/handler_resolver.h"

#include <span>

#include "stubs/ps2_stub_names.h"
#include "stubs/ps2_syscall_names.h"

namespace game_overrides {
namespace {

using Table = std::span<const HandlerNameEntry>;

// When a name is listed twice, the earlier entry wins.
const HandlerNameEntry* findExact(Table table, std::string_view name) {
    for (const HandlerNameEntry& entry : table) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

const HandlerNameEntry* findWithOneMoreUnderscore(Table table, std::string_view name) {
    for (const HandlerNameEntry& entry : table) {
        // The length test comes first because it proves the entry is not empty, which front()
        // needs. For "Foo", "_Foo" passes with 4 = 3 + 1.
        if (entry.name.size() == name.size() + 1 && entry.name.front() == '_' && entry.name.substr(1) == name) {
            return &entry;
        }
    }
    return nullptr;
}

const HandlerNameEntry* findCanonical(Table table, std::string_view name) {
    if (name.empty()) return nullptr;
    if (const HandlerNameEntry* exact = findExact(table, name)) return exact;
    if (name.front() == '_') {
        const std::string_view stripped = name.substr(1);
        // A lone underscore strips to nothing and finds no entry.
        return stripped.empty() ? nullptr : findExact(table, stripped);
    }
    return findWithOneMoreUnderscore(table, name);
}

std::string_view nameOf(const HandlerNameEntry* entry) { return entry ? entry->name : std::string_view{}; }

}  // namespace

std::string_view canonicalSyscallName(std::string_view name) {
    return nameOf(findCanonical(ps2_syscalls::kHandlerNames, name));
}

std::string_view canonicalStubName(std::string_view name) {
    return nameOf(findCanonical(ps2_stubs::kHandlerNames, name));
}

std::optional<GuestFunction> resolveStubHandler(std::string_view name) {
    if (const HandlerNameEntry* entry = findCanonical(ps2_syscalls::kHandlerNames, name)) return entry->handler;
    if (const HandlerNameEntry* entry = findCanonical(ps2_stubs::kHandlerNames, name)) return entry->handler;
    return std::nullopt;
}

}  // namespace game_overrides
