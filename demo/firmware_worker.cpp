#include "demo/firmware_worker.h"

#include <cstdarg>

#include "demo/connection.h"
#include "readerlink/hid_transport.h"
#include "readerlink/links.h"
#include "readerlink/log.h"
#include "readerlink/ota_commands.h"
#include "readerlink/reader_interfaces.h"
#include "readerlink/serial_port.h"

using namespace readerlink;

namespace {

// The worker's texts in its two languages, by number. The worker writes them in the language the main window
// used when the run began; three texts read the same in both.
struct TextPair {
  const char* zh;
  const char* en;
};
const TextPair kTexts[] = {
    {"", ""},
    /* 1 */ {"bin文件没有打开", "*.bin file not opened"},
    /* 2 */ {"===========烧录程序开始===========", "===========Buring process start==========="},
    /* 3 */ {"文件: %s, 大小: %d 字节", "File: %s, size: %d bytes"},
    /* 4 */ {"数据包大小: %d, 字节， 发送次数: %d 次", "Packet size: %d, bytes， Send Count: %d"},
    /* 5 */
    {"===========用户终止烧录异常退出===========", "===========User termiate burning process==========="},
    /* 6 */ {"CmdOtaUpdate return=%d ", "CmdOtaUpdate return=%d "},
    /* 7 */ {"update 返回失败", "update command return failed"},
    /* 8 */
    {"==========复位后关闭设备============", "==========update command ok, shutdown device============"},
    /* 9 */ {"等待设备切换中.......", "wait for re connect device......"},
    /* 10 */
    {"复位重新打开设备: vid=%04x, pid=%04x, 成功\r\n",
     "update ok, reconnect device: vid=%04x, pid=%04x, successfully\r\n"},
    /* 11 */
    {"复位重新打开设备: com=%s, baudRate=%d, 成功\r\n",
     "update ok, reconnect device: com=%s, baudRate=%d, successfully\r\n"},
    /* 12 */
    {"==========复位重新打开设备: vid=%04x, pid=%04x, 失败 次数= %d \r\n",
     "==========update ok, reconnect device vid=%04x, pid=%04x, failed  failedCount= %d \r\n"},
    /* 13 */
    {"==========复位重新打开设备: com=%s, baudRate=%d, 失败 次数= %d============\r\n",
     "==========update ok, reconnect device: com=%s, baudRate=%d, failed  failedCount= %d============\r\n"},
    /* 14 */
    {"===========烧录程序异常结束, 尝试打开设备 %d 次后失败===========\r\n",
     "===========Buring process abnoraml reopen device  fail count =%d,  process exit===========\r\n"},
    /* 15 */
    {"===========用户终止烧录异常退出===========", "===========User terminate buring process==========="},
    /* 16 */ {"准备发送CmdOtaStart()......", "Ready to send CmdOtaStart command......"},
    /* 17 */ {"\r\nCmdOtaStart return=%d: \r\n%s%s", "\r\nCmdOtaStart return=%d: \r\n%s%s"},
    /* 18 */ {"准备发送烧录数据包中.......", "ready to send packet......."},
    /* 19 */
    {"准备发送 CmdOtaData  第 %d 包 数据.......", "ready to send  CmdOtaData   No %d  packet  data......."},
    /* 20 */ {"CmdOtaData paketId=%d return=%d ", "CmdOtaData paketId=%d return=%d "},
    /* 21 */
    {" 烧录包 paketId=%d  return=%d 失败次数=%d\r\n",
     "Send packet paketId=%d  return=%d  failed count =%d\r\n"},
    /* 22 */
    {"====烧录异常 paketId=%d  return=%d 失败次数=%d 程序终止======",
     "====send packet paketId=%d  return=%d faile count=%d  burning process exit======"},
    /* 23 */
    {" Drelon_CmdOtaEnd return=%d: 发送次数=%d \r\n%s\r\n%s",
     " Drelon_CmdOtaEnd return=%d:  send count=%d \r\n%s\r\n%s"},
    /* 24 */ {"===========升级完成==========", "==========update firmware  successfully=========="},
    /* 25 */
    {"-----发送 CmdOtaEnd 发送异常, 发送次数=%d-----", "-----Send CmdOtaEnd failed failedCount=%d-----"},
    /* 26 */
    {"========发送 CmdOtaEnd 发送异常  发送次数: %d, 程序异常退出========",
     "========Send CmdOtaEnd failed  failedCount: %d,  burning process failed========"},
    // Not in the numbered set: a file that cannot be read when the run begins.
    /* 27 */ {"bin文件读取失败: %s", "*.bin file cannot be read: %s"},
    // The reader took the start packet without an accepted update request: an earlier run left it in its
    // boot loader.
    /* 28 */
    {"设备已处于升级模式, 从开始包继续烧录",
     "The reader is already in update mode: the update goes on from the start packet"},
    // The program closed during the run.
    /* 29 */
    {"===========程序关闭, 烧录在发送数据包之前终止 (第 0 包, 共 %d 包)===========",
     "===========Program closing: update stopped before the data packets (packet 0 of %d)==========="},
    /* 30 */
    {"===========程序关闭, 烧录终止于第 %d 包, 共 %d 包===========",
     "===========Program closing: update stopped at packet %d of %d==========="},
    // The reader was unplugged during the run.
    /* 31 */
    {"===========读卡器已断开, 烧录在发送数据包之前终止 (第 0 包, 共 %d 包)===========",
     "===========Reader disconnected: update stopped before the data packets (packet 0 of %d)==========="},
    /* 32 */
    {"===========读卡器已断开, 烧录终止于第 %d 包, 共 %d 包===========",
     "===========Reader disconnected: update stopped at packet %d of %d==========="},
    // The update request got no good reply and the link went away: the reader may have taken the request and
    // restarted before its reply was read, so it is waited for as after an accepted request.
    /* 33 */
    {"==========升级命令无有效应答且设备已断开, 读卡器可能正在复位, 关闭设备============",
     "==========no good reply to the update command and the device is gone: the reader may be restarting, "
     "shutdown device============"},
    // No reader came back after that.
    /* 34 */
    {"===========读卡器已断开或未重新连接, 烧录在发送数据包之前终止 (第 0 包, 共 %d 包), "
     "请重新连接读卡器===========",
     "===========Reader disconnected or did not come back: update stopped before the data packets "
     "(packet 0 of %d), connect it again==========="},
};
constexpr int kTextCannotRead = 27;
constexpr int kTextAlreadyInUpdateMode = 28;
constexpr int kTextClosedBeforeData = 29;
constexpr int kTextClosedAtPacket = 30;
constexpr int kTextGoneBeforeData = 31;
constexpr int kTextGoneAtPacket = 32;
constexpr int kTextMayBeRestarting = 33;
constexpr int kTextNotBackAfterRequest = 34;

}  // namespace

void UnplugOrRestart::Saw(const OtaExchangeSeen& exchange) {
  if (!exchange.written) return;
  reachedWhole_ = true;
  if (exchange.reply.empty()) return;  // an answer given before still stands
  last_ = OtaUpdateReplyRefused(exchange.reply) ? Answer::Refused : Answer::Unclear;
}

UnplugOrRestart::Verdict UnplugOrRestart::WhenLinkGone() const {
  switch (last_) {
    case Answer::Refused:
      return Verdict::Unplugged;
    case Answer::Unclear:
      return Verdict::MayBeRestarting;
    case Answer::None:
      break;
  }
  return reachedWhole_ ? Verdict::MayBeRestarting : Verdict::Unplugged;
}

FirmwareWorker::FirmwareWorker(QObject* parent) : QObject(parent) {}

FirmwareWorker::~FirmwareWorker() {
  Abandon();
  Join();
  // A device still held here was never given back: nobody else knows its handle.
  if (!IsNoDevice(handle_)) CloseLink(handle_.exchange(kInvalidHandle));
}

int FirmwareWorker::ProgressOf(int id, int count) {
  if (count <= 0) return 0;
  // Single precision, cut to an integer: 33, 66, 100 for three packets.
  return static_cast<int>(static_cast<float>(id) / static_cast<float>(count) * 100.0f);
}

bool FirmwareWorker::Start(Job job) {
  if (active_) return false;
  if (thread_.joinable()) thread_.join();  // a run that ended by itself
  job_ = std::move(job);
  handle_ = job_.link.handle;
  stopRequested_ = false;
  abandon_ = false;
  active_ = true;
  packetAt_ = 0;
  packetCount_ = 0;
  thread_ = std::thread([this] {
    const Outcome o = Run();
    // The reader may be left in its boot loader: say how far the image got.
    if (o == Outcome::Abandoned) SayWhereItStopped(kTextClosedBeforeData, kTextClosedAtPacket);
    if (o == Outcome::Disconnected) SayWhereItStopped(kTextGoneBeforeData, kTextGoneAtPacket);
    const DevHandle h = handle_;
    const bool gone = o == Outcome::Disconnected || HeldLinkGone();
    Enter(State::Ended);
    active_ = false;
    // The handle stays held until the owner takes it (Release()); an owner that goes away before Finished()
    // reaches it leaves it to the destructor, which closes it.
    emit Finished(o, h, gone);
  });
  return true;
}

readerlink::DevHandle FirmwareWorker::Release() {
  if (active_) return kInvalidHandle;
  return handle_.exchange(kInvalidHandle);
}

void FirmwareWorker::Abandon() {
  {
    std::lock_guard lock(waitMu_);
    abandon_ = true;
  }
  waitCv_.notify_all();
}

void FirmwareWorker::Join() {
  if (thread_.joinable()) thread_.join();
}

bool FirmwareWorker::WaitUnlessAbandoned(std::chrono::milliseconds d) {
  std::unique_lock lock(waitMu_);
  return !waitCv_.wait_for(lock, d, [this] { return abandon_.load(); });
}

bool FirmwareWorker::HeldLinkGone() const {
  const DevHandle h = handle_;
  return !IsNoDevice(h) && LinkDeviceGone(h);
}

void FirmwareWorker::SayWhereItStopped(int beforeDataText, int atPacketText) {
  if (packetAt_ == 0)
    ToBoth(Text(beforeDataText, packetCount_));
  else
    ToBoth(Text(atPacketText, packetAt_, packetCount_));
}

void FirmwareWorker::Enter(State s) {
  emit StateChanged(s);
}

QString FirmwareWorker::Text(int n, ...) const {
  const char* format = job_.language == 0 ? kTexts[n].zh : kTexts[n].en;
  va_list args;
  va_start(args, n);
  QString s = QString::vasprintf(format, args);
  va_end(args);
  return s;
}

void FirmwareWorker::ToPage(const QString& text) {
  emit LogLine(text);
}

void FirmwareWorker::ToFile(const QString& text) {
  // The text is the message; it is never used as a format again (a path may hold '%').
  WriteLog("%s", text.toUtf8().constData());
}

void FirmwareWorker::ToBoth(const QString& text) {
  ToPage(text);
  ToFile(text);
}

void FirmwareWorker::CloseDevice() {
  const DevHandle h = handle_.exchange(kInvalidHandle);
  if (!IsNoDevice(h)) CloseLink(h);
}

bool FirmwareWorker::ReopenDevice() {
  reopenRefusal_.clear();
  if (!IsNoDevice(handle_)) return true;
  const Link& l = job_.link;
  if (l.connType == ConnHid) {
    const ReaderInterfaces found =
        FindReaderInterfaces(static_cast<std::uint16_t>(l.vendorId), static_cast<std::uint16_t>(l.productId),
                             ReaderProtocol::Frames);
    const auto paths = found.Paths();
    if (paths.empty() && !found.refused.empty())
      reopenRefusal_ = RefusedNodesText(found.refused) + UdevRulesHintText();
    // None, or more than one reader with these ids: which one restarted is unknown.
    if (paths.size() != 1) return false;
    const DevHandle h = OpenHidDevice(paths.front().c_str());
    if (IsNoDevice(h)) {
      WriteLog("%s return INVALID_HANDLE_VALUE", paths.front().c_str());
      return false;
    }
    handle_ = h;
    return true;
  }
  if (l.connType == ConnSerial) {
    const DevHandle h = OpenComPort(l.comPort.c_str(), static_cast<unsigned>(l.baudRate));
    if (IsNoDevice(h)) return false;
    handle_ = h;
    return true;
  }
  return false;
}

FirmwareWorker::Outcome FirmwareWorker::Run() {
  const Timeouts& t = job_.timeouts;
  const Link& link = job_.link;
  std::string tx, rx;

  Enter(State::Preparing);
  if (job_.path.isEmpty()) {
    ToBoth(Text(1));
    return Outcome::NoImage;
  }
  ToBoth(Text(2));
  std::shared_ptr<CFirmwareImage> image = job_.image;
  if (!image) image = std::make_shared<CFirmwareImage>(job_.path);
  if (!image->Loaded()) {
    ToBoth(Text(kTextCannotRead, image->Error().toUtf8().constData()));
    return Outcome::NoImage;
  }
  const QByteArray path = job_.path.toUtf8();
  ToBoth(Text(3, path.constData(), static_cast<int>(image->m_nSize)));
  ToBoth(Text(4, image->GetPacketSize(), image->m_nPacketCount));
  packetCount_ = image->m_nPacketCount;

  Enter(State::Requesting);
  bool inUpdateMode = false;  // the reader took the start packet while it was asked to update
  UnplugOrRestart evidence;
  // The link went away, and the reader may have restarted with its reply unread.
  bool mayBeRestarting = false;
  for (int refused = 0;;) {
    if (Abandoned()) return Outcome::Abandoned;
    if (stopRequested_) {
      ToPage(Text(5));
      return Outcome::StoppedRequest;
    }
    // A link found gone in the pause is judged at once: a write to it would tell nothing more.
    if (!HeldLinkGone()) {
      OtaExchangeSeen seen;
      if (refused >= kRequestsBeforeStart) {
        // A boot loader ignores the update request but takes the start packet; any other reader is asked
        // again.
        refused = 0;
        inUpdateMode = SendStart(*image, tx, rx, &seen);
        if (inUpdateMode) break;
      } else {
        tx.clear();
        rx.clear();
        const ReaderResult r = CmdOtaUpdate(handle_, link.connType, tx, rx, t.update, &seen);
        ToBoth(Text(6, static_cast<int>(r)));
        if (r == ResultOk) break;
        ToBoth(Text(7));
        ++refused;
      }
      evidence.Saw(seen);
    }
    if (HeldLinkGone()) {
      if (evidence.WhenLinkGone() == UnplugOrRestart::Verdict::Unplugged) return Outcome::Disconnected;
      // Looked for as after an accepted request.
      mayBeRestarting = true;
      break;
    }
    if (!WaitUnlessAbandoned(t.refusedPause)) return Outcome::Abandoned;
  }
  if (inUpdateMode) {
    ToBoth(Text(kTextAlreadyInUpdateMode));
    ToBoth(Text(18));
    return Transfer(*image, tx, rx);
  }
  CloseDevice();
  ToBoth(Text(mayBeRestarting ? kTextMayBeRestarting : 8));
  ToBoth(Text(9));

  Enter(State::Reconnecting);
  QString saidRefusal;
  for (int attempt = 1;; ++attempt) {
    if (!WaitUnlessAbandoned(t.reopenDelay)) return Outcome::Abandoned;
    if (ReopenDevice()) {
      if (link.connType == ConnHid)
        ToBoth(Text(10, static_cast<unsigned>(link.vendorId), static_cast<unsigned>(link.productId)));
      else
        ToBoth(Text(11, link.comPort.c_str(), link.baudRate));
      break;
    }
    if (link.connType == ConnHid)
      ToBoth(Text(12, static_cast<unsigned>(link.vendorId), static_cast<unsigned>(link.productId), attempt));
    else
      ToBoth(Text(13, link.comPort.c_str(), link.baudRate, attempt));
    // Said once: the same reason on every attempt would bury the count.
    if (!reopenRefusal_.isEmpty() && reopenRefusal_ != saidRefusal) ToBoth(reopenRefusal_);
    saidRefusal = reopenRefusal_;
    if (attempt >= kRetryLimit) {
      ToBoth(Text(14, attempt));
      if (!mayBeRestarting) return Outcome::ReopenFailed;
      ToBoth(Text(kTextNotBackAfterRequest, packetCount_));
      return Outcome::GoneAfterRequest;
    }
  }

  Enter(State::Starting);
  for (;;) {
    if (Abandoned()) return Outcome::Abandoned;
    if (stopRequested_) {
      ToBoth(Text(15));
      return Outcome::StoppedStart;
    }
    if (SendStart(*image, tx, rx)) break;
    if (HeldLinkGone()) return Outcome::Disconnected;
    if (!WaitUnlessAbandoned(t.refusedPause)) return Outcome::Abandoned;
  }
  ToBoth(Text(18));
  return Transfer(*image, tx, rx);
}

bool FirmwareWorker::SendStart(const CFirmwareImage& image, std::string& tx, std::string& rx,
                               OtaExchangeSeen* seen) {
  ToPage(Text(16));
  tx.clear();
  rx.clear();
  const ReaderResult r =
      CmdOtaStart(handle_, job_.link.connType, image.GetStartPacket(), tx, rx, job_.timeouts.start, seen);
  ToBoth(Text(17, static_cast<int>(r), tx.c_str(), rx.c_str()));
  return r == ResultOk;
}

FirmwareWorker::Outcome FirmwareWorker::Transfer(CFirmwareImage& image, std::string& tx, std::string& rx) {
  const Timeouts& t = job_.timeouts;
  const Link& link = job_.link;
  Enter(State::Sending);
  const int count = image.m_nPacketCount;
  for (int id = 1; id <= count; ++id) {
    packetAt_ = id;
    const int timeout = id == count ? t.lastData : t.data;
    for (int failures = 0;;) {
      if (Abandoned()) return Outcome::Abandoned;
      ToFile(Text(19, id));
      tx.clear();
      rx.clear();
      const ReaderResult r = CmdOtaData(handle_, link.connType, image.GetDataPacket(id), tx, rx, timeout);
      ++failures;
      ToFile(Text(20, id, static_cast<int>(r)));
      if (r == ResultOk) {
        emit ProgressChanged(ProgressOf(id, count));
        break;
      }
      ToFile(Text(21, id, static_cast<int>(r), failures));
      if (HeldLinkGone()) return Outcome::Disconnected;
      if (failures >= kRetryLimit) {
        ToBoth(Text(22, id, static_cast<int>(r), failures));
        return Outcome::DataRefused;
      }
    }
  }

  Enter(State::Ending);
  packetAt_ = count;
  for (int sends = 1;; ++sends) {
    if (Abandoned()) return Outcome::Abandoned;
    const ReaderResult r = CmdOtaEnd(handle_, link.connType, image.GetEndPacket(), tx, rx, t.end);
    ToBoth(Text(23, static_cast<int>(r), sends, tx.c_str(), rx.c_str()));
    if (r == ResultOk) {
      ToBoth(Text(24));
      return Outcome::Completed;
    }
    ToBoth(Text(25, sends));
    if (HeldLinkGone()) return Outcome::Disconnected;
    if (sends >= kRetryLimit) {
      ToBoth(Text(26, sends));
      return Outcome::EndRefused;
    }
  }
}
