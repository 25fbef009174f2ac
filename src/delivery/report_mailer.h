#pragma once
// The e-mail report of a run: its HTML text, and one message per recipient, posted to the
// report script when setting.ini names one, else sent straight through the user's SMTP server.
#include <QString>
#include <atomic>
#include <functional>

#include "delivery/mail_transport.h"
#include "shared/clock.h"
#include "shared/stage_ports.h"
#include "shared/ui_ports.h"

struct RunContext;
class EventLog;
struct MailSettings;

class ReportMailer : public IReportStage {
 public:
  ReportMailer(const RunContext& run, MailSettings& mail, EventLog& log, const IClock& clock);
  ReportMailer(const ReportMailer&) = delete;
  ReportMailer& operator=(const ReportMailer&) = delete;

  // Time-outs and trusted certificates of every transfer; tests shorten and replace them.
  const delivery::TransferLimits& Limits() const { return limits_; }
  void SetLimits(const delivery::TransferLimits& limits) { limits_ = limits; }

  bool Enabled() const override;
  QString ComposeReport(const RunOutcome& outcome, const StageReportLines& lines) override;
  void SendReport(const QString& report) override;
  void AbortSending() override { cancel_flag_.store(1); }
  // The program is ending: this report and any later one end at once, unlike a Stop, after
  // which the run's report still goes out.
  void EndForExit() {
    exiting_ = true;
    cancel_flag_.store(1);
  }

  // "Send a test message": a short report sent at once to the recipients of these settings,
  // saved or not. The lines it writes to the event log, one per line, for the dialog to show;
  // *allSent tells whether every recipient took it.
  QString SendTestMessage(const MailSettings& settings, bool* allSent = nullptr);

 private:
  using Say = std::function<void(const QString&)>;
  void Deliver(const MailSettings& m, const QString& html, const QString& subject, const Say& say);
  void DeliverByScript(const MailSettings& m, const QString& html, const Say& say);
  void DeliverBySmtp(const MailSettings& m, const QString& html, const QString& subject, const Say& say);
  // One message to one recipient.
  using SendOne = std::function<delivery::TransferResult(const QString& recipient)>;
  // Tells what became of one recipient; false ends the sending.
  using Heard = std::function<bool(const QString& recipient, const delivery::TransferResult& result)>;
  // Each recipient in turn, each announced in the log; Stop between and during messages ends
  // the sending with the interrupted line.
  void SendToEach(const MailSettings& m, const Say& say, const SendOne& send, const Heard& heard);
  QByteArray MimeMessage(const QByteArray& from, const QByteArray& to, const QString& subject,
                         const QString& html) const;
  // Pumps the window; true when Stop asked to end the sending.
  bool PollStop();
  QString Now() const;

  const RunContext& run_;
  MailSettings& mail_;
  EventLog& log_;
  const IClock& clock_;
  QString subject_;  // of the report ComposeReport made last
  std::atomic<bool> exiting_{false};
  delivery::TransferLimits limits_;
  // Set by Stop and Stop all; cleared when a report starts, so a Stop of the run's earlier
  // stages does not keep its report from going out.
  std::atomic<int> cancel_flag_{0};
};
