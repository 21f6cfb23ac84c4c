// A project object loaded from a ProjectBuilder's bytes, page buffers kept: what the
// collection tests add to collections and stores.

#pragma once

#include "ProjectBuilder.h"
#include "formats/BPCReader.h"
#include "formats/PRJReader.h"

#include <gtest/gtest.h>

#include <memory>

inline std::unique_ptr<TPRJReader> loadedProject(const ProjectBuilder &b)
{
    auto p = std::make_unique<TPRJReader>();
    const QByteArray bytes = b.bytes();
    EXPECT_TRUE(p->LoadFromBuffer(bytes.constData(), bytes.size(), true, false)) << b.projectName.constData();
    return p;
}

// The upload stream of a collection of one small project per name, for programmer type 9.
inline QByteArray uploadOfProjects(std::initializer_list<const char *> names)
{
    TBPCReader collection;
    for (const char *name : names) {
        ProjectBuilder b;
        b.projectName = name;
        b.programmerType = 9;
        collection.AddProjectToList(loadedProject(b), -1, {});
    }
    return collection.CreateUploadBuffer();
}
