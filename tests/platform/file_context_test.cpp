/*
 * Checks the text file_error_message produces for each FileErrorContext, and that
 * with_file_context prefixes only failed results with it. Each message takes the first path, and
 * also the second where the operation names a destination. Settings, preset and generic install
 * messages quote paths in backquotes, while window-state, capture and input/output messages leave
 * them bare.
 */
#include "platform/file_context.hpp"

#include <gtest/gtest.h>

namespace corvanite::platform {
namespace {

TEST(FileContext, EveryOperationHasItsMessageWithThePathsInOrder) {
    using enum FileErrorContext;
    struct Case {
        FileErrorContext operation;
        const char* expected;
    };
    // Every context is formatted with /c/a as the first path and /c/b as the second. Operations
    // naming one path ignore the second, and the serialize operations ignore both.
    const Case cases[] = {
        {ReadSettingsFile, "read settings file `/c/a`"},
        {ParseSettingsFile, "parse settings file `/c/a`"},
        {SettingsPathWithoutParent, "settings path `/c/a` has no containing directory"},
        {CreateSettingsDirectory, "create settings directory `/c/a`"},
        {SerializeSettings, "serialize settings"},
        {CreateTemporarySettings, "create temporary settings `/c/a`"},
        {WriteTemporarySettings, "write temporary settings `/c/a`"},
        {FlushTemporarySettings, "flush temporary settings `/c/a`"},
        {ReplaceSettingsBackup, "replace settings backup `/c/a`"},
        {MovePreviousSettings, "move previous settings `/c/a` to `/c/b`"},
        {ReplacePreservedCorruptSettings, "replace preserved corrupt settings `/c/a`"},
        {PreserveUnreadableSettings, "preserve unreadable settings `/c/a` as `/c/b`"},
        {InstallTemporarySettings, "install temporary settings `/c/a` as `/c/b`"},
        {ReadPresetDirectory, "read preset directory `/c/a`"},
        {ReadPreset, "read preset `/c/a`"},
        {ParsePreset, "parse preset `/c/a`"},
        {CreatePresetDirectory, "create preset directory `/c/a`"},
        {SerializePreset, "serialize preset"},
        {DeletePreset, "delete preset `/c/a`"},
        {RemoveSettingsGeneration, "remove `/c/a`"},
        {CreateDirectory, "create directory `/c/a`"},
        {CreateTemporaryFile, "create temporary file `/c/a`"},
        {WriteTemporaryFile, "write temporary file `/c/a`"},
        {FlushTemporaryFile, "flush temporary file `/c/a`"},
        {Install, "install `/c/a`"},
        {ReadWindowState, "failed to read /c/a"},
        {ParseWindowState, "failed to parse /c/a"},
        {UnusableWindowState, "saved dimensions in /c/a are not usable"},
        {CreateWindowStateDirectory, "failed to create window-state directory /c/a"},
        {EncodeWindowState, "failed to encode window state"},
        {WriteWindowState, "failed to write /c/a"},
        {PublishWindowState, "failed to publish window state /c/a from /c/b"},
        {CreateFrameCaptureDirectory, "failed to create frame-capture directory /c/a"},
        {CreateCaptureDirectory, "failed to create capture directory /c/a"},
        {CreateTemporaryCapture, "failed to create temporary capture /c/a"},
        {PublishFrameCapture, "failed to publish frame capture /c/a from /c/b"},
        {SaveFrameCapture, "failed to save frame capture /c/a"},
        {OpenInput, "failed to open /c/a"},
        {WriteOutput, "failed to write /c/a"},
    };
    // The table must have exactly Count rows, so adding an enumerator without a row here fails to
    // compile.
    static_assert(std::size(cases) == static_cast<std::size_t>(Count));
    for (const auto& c : cases) {
        EXPECT_EQ(file_error_message(c.operation, "/c/a", "/c/b"), c.expected);
    }
}

TEST(FileContext, WrapsOnlyFailuresAroundTheirCause) {
    Result<int> ok = 3;
    // A success passes through with its value unchanged.
    EXPECT_EQ(with_file_context(ok, FileErrorContext::ReadPreset, "/p").value(), 3);
    Result<int> failed = fail("No such file or directory");
    auto wrapped = with_file_context(failed, FileErrorContext::ReadPreset, "/p");
    // The result is the context message, a colon, then the original cause.
    EXPECT_EQ(wrapped.error().chain(), "read preset `/p`: No such file or directory");
}

}  // namespace
}  // namespace corvanite::platform
