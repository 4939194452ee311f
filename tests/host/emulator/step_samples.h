// Steps for the tests of the table of steps and of what reads and writes by it: a step of any
// word with a value in every field that the table gives it, none of them the value a field left
// out would have, and the comparison of two steps by the fields their meaning is made of.
#ifndef TARN_HOST_TEST_STEP_SAMPLES_H
#define TARN_HOST_TEST_STEP_SAMPLES_H

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "emulator/step.h"
#include "emulator/step_table.h"

// A step of rule's word (an expectation's, for the expectations' table) with every field given.
inline tarn_host::Step sampleStep(const tarn_host::StepRule& rule) {
    using tarn_host::FieldType;
    tarn_host::Step step = tarn_host::blankStep(rule.kind);
    step.expect = rule.expect;
    for (const tarn_host::StepField& field : rule.fields) {
        switch (field.type) {
        case FieldType::Word:
            step.*field.text = std::string("w_") + field.name;
            break;
        case FieldType::RestText:
            step.*field.text = std::string("a ") + field.name + " # not a comment";
            break;
        case FieldType::Path:
            step.pathGiven = true;
            step.path = "some dir/module.so";
            break;
        case FieldType::Int:
            step.*field.number = -7;
            break;
        case FieldType::State:
        case FieldType::Count:
            step.*field.number = static_cast<int32_t>(std::min<int64_t>(field.max, 200));
            break;
        case FieldType::Milliseconds:
            step.ms = 250;
            break;
        case FieldType::DeviceIndex:
            step.device = 12;
            step.index = 5;
            break;
        case FieldType::InstanceName:
            step.*field.text = "north_2";
            break;
        case FieldType::EveryOrOnce:
            step.repeating = true;
            break;
        case FieldType::Fault:
            step.fault.kind = tarn_host::HostFault::Kind::XiMany;
            step.fault.count = 9;
            break;
        }
    }
    if (rule.kind == tarn_host::StepKind::Answer) { // its words are checked against one another
        step.answerTo = "TG";
        step.answerHow = "text";
        step.text = "w_reply with spaces";
    }
    return step;
}

// The fields a step's meaning is made of (not where it was written).
inline void expectSameStep(const tarn_host::Step& a, const tarn_host::Step& b) {
    using tarn_host::ExpectKind;
    using tarn_host::StepKind;
    EXPECT_EQ(a.kind, b.kind);
    if (a.kind == StepKind::Expect) {
        EXPECT_EQ(a.expect, b.expect);
    }
    EXPECT_EQ(a.instance, b.instance);
    EXPECT_EQ(a.path, b.path);
    EXPECT_EQ(a.pathGiven, b.pathGiven);
    EXPECT_EQ(a.id, b.id);
    if (a.kind == StepKind::Press || a.kind == StepKind::PressEach) {
        EXPECT_EQ(a.event, b.event);
    }
    EXPECT_EQ(a.message, b.message);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.answerTo, b.answerTo);
    EXPECT_EQ(a.answerHow, b.answerHow);
    EXPECT_EQ(a.property, b.property);
    EXPECT_EQ(a.value, b.value);
    EXPECT_EQ(a.device, b.device);
    EXPECT_EQ(a.index, b.index);
    EXPECT_EQ(a.state, b.state);
    EXPECT_EQ(a.timer, b.timer);
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.first, b.first);
    EXPECT_EQ(a.last, b.last);
    EXPECT_EQ(a.repeating, b.repeating);
    EXPECT_EQ(a.ms, b.ms);
    EXPECT_EQ(a.faultClear, b.faultClear);
    if (a.kind == StepKind::Fault && !a.faultClear) {
        EXPECT_EQ(a.fault.kind, b.fault.kind);
        EXPECT_EQ(a.fault.count, b.fault.count);
        EXPECT_EQ(a.fault.device, b.fault.device);
    }
}

#endif
