// A project object loaded from a ProjectBuilder's bytes, page buffers kept: what the
// collection tests add to collections and stores.

#pragma once

#include "ProjectBuilder.h"
#include "programming/PRJReader.h"

#include <gtest/gtest.h>

#include <memory>

inline std::unique_ptr<TPRJReader> loadedProject(const ProjectBuilder &b)
{
    auto p = std::make_unique<TPRJReader>();
    const QByteArray bytes = b.bytes();
    EXPECT_TRUE(p->LoadFromBuffer(bytes.constData(), bytes.size(), true, false)) << b.projectName.constData();
    return p;
}
