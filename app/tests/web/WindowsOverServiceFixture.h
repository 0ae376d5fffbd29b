#pragma once
// alice's discussion windows over the loopback service: the discussion controllers of the
// service fixture with the real windows registry installed as the views' and windows' hooks.

#include <gtest/gtest.h>

#include "app/Conversations/Windows/PrlDiscussionWindowsController.h"
#include "app/tests/DiscussionServiceFixture.h"
#include "app/tests/web/DiscussionViewFakes.h"

class WindowsOverServiceFixture : public DiscussionServiceFixture, public ::testing::Test {
protected:
    WindowsOverServiceFixture()
    {
        PrlDiscussionViewServices::setShared(&services);
        PrlDiscussionWindowHooks::setShared(&windows);
        PrlDiscussionViews::setShared(&windows);
    }
    ~WindowsOverServiceFixture() override
    {
        PrlDiscussionViews::setShared(nullptr);
        PrlDiscussionWindowHooks::setShared(nullptr);
        PrlDiscussionViewServices::setShared(nullptr);
    }

    FakeViewServices services{prefs, standard};
    PrlDiscussionWindowsController windows;
};
