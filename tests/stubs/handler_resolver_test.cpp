/*
 * Pins down how a guest function name becomes a handler: it matches as written or with one leading
 * underscore removed, and case and length must be exact. The canonical-name functions answer for
 * one table each and return an empty view on a miss. The resolver covers both tables and prefers
 * the syscall handler where a name stands in both. The tests run against the real tables, so
 * renaming or removing an entry used here changes their results.
 */
#include "stubs/handler_resolver.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kernel/kernel_call_handlers.h"
#include "stubs/ps2_stub_names.h"
#include "stubs/ps2_syscall_names.h"
#include "stubs/trivial_stubs.h"

namespace {

using game_overrides::canonicalStubName;
using game_overrides::canonicalSyscallName;
using game_overrides::resolveStubHandler;

// At most one underscore is dropped. __malloc_lock has two of its own, so three underscores still
// resolve (3 - 1 = 2) while four do not (4 - 1 = 3).
TEST(HandlerResolver, UnderscoreRules) {
    const struct {
        std::string_view name;
        GuestFunction handler;  // null: resolves to nothing
    } cases[] = {
        {"FlushCache", &ps2_syscalls::FlushCache},
        {"_FlushCache", &ps2_syscalls::FlushCache},
        {"__FlushCache", nullptr},
        {"malloc_r", &ps2_stubs::malloc_r},
        {"_malloc_r", &ps2_stubs::malloc_r},
        {"__malloc_r", nullptr},
        {"malloc_lock", nullptr},
        {"_malloc_lock", nullptr},  // "malloc_lock" is no name, and one more underscore is not tried
        {"__malloc_lock", &ps2_stubs::__malloc_lock},
        {"___malloc_lock", &ps2_stubs::__malloc_lock},
        {"____malloc_lock", nullptr},
        {"", nullptr},
        {"_", nullptr},
        {"__", nullptr},
        {"notAHandlerName", nullptr},
        {"flushcache", nullptr},
        {"FLUSHCACHE", nullptr},
        {"_flushCache", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        const std::optional<GuestFunction> resolved = resolveStubHandler(c.name);
        if (c.handler) {
            ASSERT_TRUE(resolved.has_value());
            EXPECT_EQ(*resolved, c.handler);
        } else {
            EXPECT_FALSE(resolved.has_value());
        }
    }
}

TEST(HandlerResolver, CanonicalNamesAreTheTablesOwnCharacters) {
    const auto insideTable = [](std::string_view view, const auto& table) {
        for (const HandlerNameEntry& entry : table) {
            // Pointer and size are compared instead of text: the view has to lie in the table's
            // own storage, so it does not depend on the lifetime of the string passed in.
            if (entry.name.data() == view.data() && entry.name.size() == view.size()) return true;
        }
        return false;
    };
    const std::string stripped = "_malloc_r";
    const std::string_view stub = canonicalStubName(stripped);
    EXPECT_EQ(stub, "malloc_r");
    EXPECT_TRUE(insideTable(stub, ps2_stubs::kHandlerNames));

    EXPECT_TRUE(canonicalStubName("malloc_lock").empty());
    EXPECT_EQ(canonicalStubName("_malloc_lock"), "");
    EXPECT_EQ(canonicalStubName("___malloc_lock"), "__malloc_lock");

    const std::string_view syscall = canonicalSyscallName("_FlushCache");
    EXPECT_EQ(syscall, "FlushCache");
    EXPECT_TRUE(insideTable(syscall, ps2_syscalls::kHandlerNames));

    // The crossed lookups come back empty because each function consults its own table alone.
    EXPECT_TRUE(canonicalSyscallName("malloc_r").empty());
    EXPECT_TRUE(canonicalStubName("FlushCache").empty());
    EXPECT_TRUE(canonicalSyscallName("").empty());
}

// Names are compared by their length: characters past it do not take part,
// and a name that would match only up to an inner terminator does not.
TEST(HandlerResolver, NamesAreLengthCounted) {
    const char buffer[] = "FlushCacheTail";
    // Ten characters cover exactly "FlushCache", though the buffer goes on; the view of the whole
    // buffer has 14 and misses.
    EXPECT_EQ(resolveStubHandler(std::string_view(buffer, 10)), &ps2_syscalls::FlushCache);
    EXPECT_FALSE(resolveStubHandler(std::string_view(buffer)).has_value());
    // The explicit count of 11 keeps the terminator in the string. Without it the string would end
    // after 10 characters and match.
    const std::string withTerminator("FlushCache\0", 11);
    EXPECT_FALSE(resolveStubHandler(withTerminator).has_value());
}

TEST(HandlerResolver, NamesOfBothTablesResolveToTheSyscallHandlers) {
    for (std::string_view name :
         {"sceSifLoadModule", "sceSifSendCmd", "sceSifLoadElf", "sceSifLoadElfPart", "sceSifLoadModuleBuffer"}) {
        SCOPED_TRACE(std::string(name));
        const std::string_view inSyscalls = canonicalSyscallName(name);
        const std::string_view inStubs = canonicalStubName(name);
        ASSERT_EQ(inSyscalls, name);
        ASSERT_EQ(inStubs, name);
        GuestFunction syscallHandler = nullptr;
        GuestFunction stubHandler = nullptr;
        for (const HandlerNameEntry& entry : ps2_syscalls::kHandlerNames) {
            if (entry.name == name) syscallHandler = entry.handler;
        }
        for (const HandlerNameEntry& entry : ps2_stubs::kHandlerNames) {
            // Keeps the first entry if the stub table lists a name more than once.
            if (entry.name == name && !stubHandler) stubHandler = entry.handler;
        }
        // The two handlers have to differ, or the checks below could not tell which table won.
        EXPECT_NE(syscallHandler, stubHandler);
        EXPECT_EQ(resolveStubHandler(name), syscallHandler);
        EXPECT_EQ(resolveStubHandler("_" + std::string(name)), syscallHandler);
    }
}

}  // namespace
