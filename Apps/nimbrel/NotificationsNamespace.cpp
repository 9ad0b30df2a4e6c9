/*
 * Gives extensions a "notifications" namespace with one method, notify. The method checks its
 * arguments, passes the notice to the launcher's handler and then posts it to the desktop from a
 * worker. A desktop that cannot be reached is no error to the extension: the answer is "desktop":
 * false. noticeLine turns the same notice into a line of text.
 */
#include <string>
#include <utility>

#include "DesktopNamespaces.h"
#include "Errors/NimbrelError.h"
#include "Workspace/DesktopNotification.h"

namespace nimbrel::cli {

ExtensionNamespace notificationsNamespace(NoticeHandler onNotice) {
  return {
      "notifications",
      {{"notify", [onNotice = std::move(onNotice)](NamespaceRequest request) {
          const Dictionary& arguments = request.arguments();
          const Value* title = arguments.find("title");
          // A missing title, one that is not a string and an empty one all get the same answer.
          // The null tests must stay in front, since the last test dereferences both pointers.
          if (title == nullptr || title->stringValue() == nullptr ||
              title->stringValue()->empty()) {
            return request.answer(
                NimbrelError("notifications.notify needs a non-empty string \"title\""));
          }
          Notice notice{*title->stringValue(), {}, "info"};
          if (const Value* message = arguments.find("message")) {
            if (message->stringValue() == nullptr) {
              return request.answer(
                  NimbrelError("notifications.notify takes \"message\" as a string"));
            }
            notice.message = *message->stringValue();
          }
          if (const Value* style = arguments.find("style")) {
            const std::string* text = style->stringValue();
            // Style is matched exactly because the urgency below and the mark in noticeLine
            // compare against these words; an absent style keeps "info".
            if (text == nullptr || (*text != "info" && *text != "success" && *text != "failure")) {
              return request.answer(NimbrelError(
                  "notifications.notify takes \"style\" as \"info\", \"success\" or \"failure\""));
            }
            notice.style = *text;
          }
          // Runs before the post is tried, so the launcher has the notice whatever the desktop
          // does.
          if (onNotice) onNotice(notice);
          // The server may take its time: not on the link's queue.
          std::move(request).answerFromWorker([notice]() -> Result<Value> {
            DesktopNotification notification;
            notification.applicationName = "Nimbrel";
            notification.summary = notice.title;
            notification.body = notice.message;
            notification.urgency = notice.style == "failure"
                                       ? DesktopNotification::Urgency::critical
                                       : DesktopNotification::Urgency::normal;
            auto posted = postDesktopNotification(notification);
            // Without a desktop the line in the launcher is the notice.
            return Value(Dictionary{{"desktop", posted.ok()}});
          });
        }}}};
}

// A "success" notice titled "Saved" with the message "3 files" gives "✓ Saved: 3 files"; without a
// message the colon goes too.
std::string noticeLine(const Notice& notice) {
  std::string line = notice.style == "failure" ? "✗ " : notice.style == "success" ? "✓ " : "• ";
  line += notice.title;
  if (!notice.message.empty()) line += ": " + notice.message;
  return line;
}

}  // namespace nimbrel::cli
