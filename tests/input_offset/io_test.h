// Shared fixture of the input and offset tests: the tool's operations are called directly,
// inside one host bracket, on a tool state that starts as it is when the library is loaded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "host_test.h"
#include "quenlar.h"
#include "standin/control.h"

namespace io {

using standin::Tag;
using standin::Vec3;

using quenlar_test::count_of;
using quenlar_test::cp932;
using quenlar_test::vec_near;

// Makes the k-th call of op from now on fail with status.
void fail_next(standin::HostOp op, int k, int status);

// Position of the n-th (0-based) journal entry of op, or -1.
long journal_index(standin::HostOp op, int n = 0);

Tag curve(const std::string &name, int type = standin::type::line);
Tag edge(const std::string &name);

std::vector<Tag> sorted(std::vector<Tag> tags);
std::vector<Tag> string_ids();  // the first str_num entries of g_par.string.id
std::vector<Tag> object_tags();  // the obj_num entries of g_par.object

Vec3 vec(const double v[3]);

class ToolTest : public quenlar_test::HostTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Puts the picks into g_par.object through the class selection and its init procedure.
    int select(const std::vector<Tag> &picks);
    // A fresh pick prepared as the input string, with the frame the host reports for it.
    void prepare(const std::vector<Tag> &picks, const Vec3 &dir = {1, 0, 0},
                 const Vec3 &draft = {0, 0, 1}, const Vec3 &point = {});
    // Three lines prepared as the input.
    std::vector<Tag> prepare_three();
};

// Starts every test with three lines prepared as the input.
class ThreeLineTest : public ToolTest {
protected:
    std::vector<Tag> input;

    void SetUp() override
    {
        ToolTest::SetUp();
        if (!HasFatalFailure())
            input = prepare_three();
    }
};

}  // namespace io
