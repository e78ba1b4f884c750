/*
 * Checks that select_scene makes the scene with a matching id active and returns true, while an
 * unknown or empty id returns false and leaves the active index where it was.
 */
#include "app/scene_selection.hpp"

#include <memory>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "scene/scene_manager.hpp"
#include "support/inert_scene.hpp"

namespace corvanite::app {
namespace {

TEST(SelectScene, AKnownIdBecomesActiveAnUnknownOneChangesNothing) {
    struct Case {
        std::string_view id;
        bool selected;
        std::size_t active_after;
    };
    const Case cases[] = {
        {"second", true, 1}, {"first", true, 0}, {"third", true, 2}, {"missing", false, 2}, {"", false, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<Scene>> scenes;
        for (const char* id : {"first", "second", "third"}) {
            scenes.push_back(std::make_unique<testing::InertScene>(id));
        }
        // Every manager starts with index 2 active, so the refused ids expect 2 to remain. Each
        // case builds its own manager, so no case sees another's selection.
        SceneManager manager(std::move(scenes), 2);
        EXPECT_EQ(select_scene(manager, c.id), c.selected) << c.id;
        EXPECT_EQ(manager.active, c.active_after) << c.id;
    }
}

}  // namespace
}  // namespace corvanite::app
