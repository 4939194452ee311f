// tarn_script_helper: the base class of every panel script, and the one header a script
// includes.
//
// It is the script's side of tarn_client_callback. It keeps the host's callback and a copy of
// the resource path, decodes each notification in deliver() and hands it, typed, to one of the
// handler slots a script overrides, and offers the text commands through which a script acts on
// its host. Its destructor sends "AS" after the script's own destructor has run.
//
// Ownership and lifetime:
// - The host owns the script object and deletes it once through its virtual destructor; the
//   memory comes from and goes back to the component's own heap (class operator new/delete,
//   which yield null instead of throwing, so a factory can return null when memory runs out).
// - host is never owned and may be null: then no command is ever sent. The host keeps its
//   callback valid until the script's destructor has returned.
// - The views passed to the handlers, and what they point at (the host's records and texts,
//   the dispatcher's parse), live only until the handler returns. A handler keeps copies
//   (tarn_string), never the views. A command text lives only for the call that sends it.
// - Replies to "TG" and "XI" are copied and handed back to the host at once; the reply to a
//   script message is a fresh buffer of the component's heap that the host hands back with
//   KIND_RELEASE.
//
// Threads: none. The host calls one object from one thread at a time; commands are nested,
// synchronous calls of the host's deliver. Nothing here throws.
//
// Where the members are defined (the SDK's library holds them all):
// - boundary/tarn_script_helper.cpp: construction, destruction, operator new and delete, the
//   dispatcher deliver() with deliverScriptMessage(), and the empty onKind6() and onKind7();
// - commands/tarn_commands.cpp: the host commands (panelLoad to debugOut), hostDetach(),
//   sendCommand() and releaseReply(); their texts are built in commands/tarn_command_text.cpp;
// - commands/tarn_alarm_group.cpp: alarmGroupApply() and alarmGroupFilter();
// - boundary/tarn_signature.cpp: TARN_SIGNATURE_MARKER.
#ifndef TARN_SCRIPT_HELPER_H
#define TARN_SCRIPT_HELPER_H

#include <stddef.h>
#include <stdint.h>

#include "tarn_client_callback.h"
#include "tarn_control_event.h"
#include "tarn_kind.h"
#include "tarn_message_parse.h"
#include "tarn_notices.h"
#include "tarn_records.h"
#include "tarn_script_message.h"
#include "tarn_state_report.h"
#include "tarn_string.h"
#include "tarn_stringlist.h"

// The text that identifies the base library inside a built module.
extern const char TARN_SIGNATURE_MARKER[];

class tarn_script_helper : public tarn_client_callback {
public:
    // The panel id of the main panel, which the alarm group actions address.
    static constexpr const char* MAIN_PANEL = "1";

    tarn_script_helper(tarn_client_callback* host, const char* path);
    ~tarn_script_helper() override;

    // The dispatcher: kinds 1 to 7 reach the handlers, every other kind is ignored. The result
    // is null but for a non-empty reply to a script message.
    char* deliver(void* data, tarn_kind kind) override;

    // Memory for scripts comes from the component's heap; null when none can be had.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Host commands. Each sends one text with KIND_COMMAND and sends nothing when host is null.
    // The caller's texts go out unchanged and whole: quotes, spaces, '=', ',' and "%1" inside
    // them are neither escaped nor substituted. A text command too long for the memory that
    // can be had is not sent at all; the operation then answers as for a host that did not
    // answer (panelLoad false, textGet empty, controlFind an empty list).
    // "PS 'panel' 'path/file'[ 'extra']"; true when the host answered non-null or there is no
    // host, false when it answered null.
    bool panelLoad(const tarn_string& panel, const tarn_string& file, const tarn_string& extra);
    // "TP 'property=value' 'panel' 'control'".
    void textSet(const tarn_string& property, const tarn_string& value, const tarn_string& panel,
                 const tarn_string& control);
    // "TG 'panel' 'control' 'property'"; result is the value of a "property=value" reply, the
    // whole reply for the property "all", and empty otherwise (a reply naming another property
    // is reported on the debug output).
    void textGet(const tarn_string& property, const tarn_string& panel, const tarn_string& control,
                 tarn_string& result);
    // "XI 'panel' 'prefix'"; the ids of the comma-separated reply, in its order. Empty pieces
    // (",," or a ',' at either end) name no control and are left out.
    tarn_stringlist controlFind(const tarn_string& panel, const tarn_string& prefix);
    // "GR device first last", with " 'ADD'" when add is true.
    void gpiWatch(int device, int first, int last, bool add);
    // "GP device first last".
    void gpiQuery(int device, int first, int last);
    // "GS device index state flag" (note: the text carries index before state).
    void gpiDrive(int device, uint8_t state, int index, bool flag);
    // "GU device".
    void gpiUnwatch(int device);
    // "ET timerId".
    void timerEnd(int timerId);
    // Fills the placeholders of pattern with text1 to text9 and writes the result to the
    // platform's debug output, also without a host.
    void debugOut(const tarn_string& pattern, const tarn_string& text1, const tarn_string& text2,
                  const tarn_string& text3, const tarn_string& text4, const tarn_string& text5,
                  const tarn_string& text6, const tarn_string& text7, const tarn_string& text8,
                  const tarn_string& text9);

    // Alarm group action: sets "alarm" to action on every control of the main panel whose id
    // begins with "alm_" (asked for afresh with "XI '1' 'alm_'"), then "value" by the action's
    // level: "ack", and a one-character action whose toInt() is 4, acknowledge (read "value",
    // set it to "4" unless it reads 0, 2, 3, 4 or 5); any other one-character action sets it to
    // its toInt() (a character that is no digit gives 0); longer actions set nothing more.
    void alarmGroupApply(const tarn_string& action);

protected:
    // Handler slots, in virtual-table order after deliver.
    virtual void onControlEvent(tarn_control_event& event) = 0;
    virtual int32_t onStateReport(tarn_state_report& report) = 0;
    virtual tarn_string onScriptMessage(tarn_script_message& message) = 0;
    virtual void onKind7(tarn_kind7_notice& notice);
    virtual void onTimer(int32_t timerId) = 0;
    virtual void onKind6(tarn_kind6_notice& notice);

    tarn_client_callback* const host;
    const tarn_string resourcePath;
    // Switch for the alarm group pre-filter of control events; false unless a script sets it
    // (for example in its constructor).
    bool alarmGroupHandling;

private:
    // Set when the base's destructor begins, after the script's own destructor has run: a
    // notification that a host delivers then (during "AS") is ignored, for the handler slots
    // have no overriders left; a reply handed back is still freed.
    bool detaching;

    // "AS": sent by the destructor only.
    void hostDetach();
    // Sends one command text; the host's reply, or null without a host.
    char* sendCommand(const char* text);
    // textSet for texts too long for its local buffer: the general join.
    void textSetJoined(const tarn_string& property, const tarn_string& value,
                       const tarn_string& panel, const tarn_string& control);
    // Hands a host reply back with KIND_RELEASE (nothing for null).
    void releaseReply(char* reply);
    // The alarm group pre-filter: true when it consumed the event.
    bool alarmGroupFilter(tarn_control_event& event);
    // Kind 3: parses the text, hands the message to onScriptMessage and returns a copy of a
    // non-empty reply from the component's heap (null for an empty one). Out of line, so that
    // the other kinds do not pay for the parse's room on the stack.
    char* deliverScriptMessage(const char* text);

    tarn_script_helper(const tarn_script_helper&) = delete;
    tarn_script_helper& operator=(const tarn_script_helper&) = delete;
};

#endif
