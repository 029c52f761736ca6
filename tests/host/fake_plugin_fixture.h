// Test fixture giving access to the fake plug-in's journal. The fixture keeps
// its own handle on the module, so the journal outlives each PluginInstance
// that loads and unloads the same file.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/dynamic_library.h"
#include "tests/host/fake_plugin.h"

class FakePluginTest : public ::testing::Test {
protected:
    static std::string pluginPath() { return FAKE_PLUGIN_PATH; }

    void SetUp() override {
        ASSERT_TRUE(module_.open(pluginPath())) << module_.lastError();
        auto lookup = reinterpret_cast<fake_plugin::Journal* (*)()>(module_.symbol("fake_plugin_journal"));
        ASSERT_NE(lookup, nullptr);
        journal_ = lookup();
        journal_->reset();
    }

    fake_plugin::Journal& journal() { return *journal_; }

private:
    platform::DynamicLibrary module_;
    fake_plugin::Journal* journal_ = nullptr;
};
