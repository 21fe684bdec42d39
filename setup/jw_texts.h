// Every user-visible text of JW640 as a (Chinese, English) pair. The program-wide flag g_bEnglish picks one
// at the moment of use, so the language can change while the dialog is open; nothing is stored between runs.
#pragma once

#include <QString>
#include <cstdint>
#include <span>

// 0 Chinese, 1 English. The setup dialog's construction sets it to 0.
extern std::uint8_t g_bEnglish;

struct JwText {
  const char* zh;  // UTF-8
  const char* en;
};

// The text of the pair in the language of the moment.
QString JwTr(const JwText& t);

// A control caption that the language radios rewrite, in the order they rewrite them.
struct JwCaption {
  int id;
  JwText text;
};
std::span<const JwCaption> JwCaptions();

namespace jwtext {

inline constexpr JwText kTitle{"JW系列设置程序", "JW series demo"};
// The title the window carries before the first language switch.
inline constexpr char kTemplateTitle[] = "JW系列设置程序V2.0";

// Not switched: the same in both languages.
inline constexpr char kChineseRadio[] = "中文(Chinese)";
inline constexpr char kEnglishRadio[] = "English(英文)";
inline constexpr char kLanguageGroup[] = "语言选项(Language option)";
inline constexpr char kAboutMenuItem[] = "关于JW508(&A)...";
inline constexpr char kAboutCaption[] = "关于 JW508";
inline constexpr char kCaptionError[] = "Error";
inline constexpr char kCaptionErrorUpper[] = "ERROR";
inline constexpr char kCaptionInformation[] = "Information";

inline constexpr JwText kDetectAlready{"设备已连接!", "Detect Device OK!"};
inline constexpr JwText kEnumFailed{"获取HID设备信息失败!", "Get HID device information failed!"};
inline constexpr JwText kDetailFailed{"获取HID设备细节信息失败!", "Get HID device information failed!"};
// Takes the reader's release number in hexadecimal.
inline constexpr JwText kDetectOkVer{"设备已连接,ver%1", "Detect device OK,ver%1"};
inline constexpr JwText kNotFound{"设备未连接!", "Device disconnected!"};
// %1: each node that did not open with the system's reason.
inline constexpr JwText kNotPermitted{
    "无法打开 %1。请安装 udev 规则（--udev-rules，见 README）后重新插入读卡器。",
    "Cannot open %1. Install the udev rules (--udev-rules, README), then plug the reader in again."};
inline constexpr JwText kDisconnected{"设备已断开!", "Device disconnected!"};
inline constexpr JwText kDisconnectNone{"设备未连接!", "No device connected!"};
inline constexpr JwText kCommandNoDevice{"设备尚未连接!", "No device connected!"};
inline constexpr JwText kNoTrack{"至少要选择任意一个轨道输出", "You must select any one track to output!"};
inline constexpr JwText kNoPreparsed{"Could not get HID preparsed data!",
                                     "Could not get HID preparsed data!"};
inline constexpr JwText kSendTimeout{"发送数据超时", "Send data timeout!"};
inline constexpr JwText kSendOk{"发送数据成功", "Send data success"};
inline constexpr JwText kSetRecvTimeout{"接收数据超时", "Receive data timeout"};
inline constexpr JwText kSetFailed{"设置命令失败", "Set format failed!"};
inline constexpr JwText kSetOk{"设置命令成功", "Set format OK!"};
inline constexpr JwText kCommandSent{"发送命令数据成功", "Set Command OK!"};
inline constexpr JwText kRecvTimeout{"接收数据超时", "Receive data timeout!"};
inline constexpr JwText kActiveUploadOk{"主动上传模式设置成功", "主动上传模式设置成功"};
inline constexpr JwText kPassiveUploadOk{"被动上传模式设置成功", "被动上传模式设置成功"};
// The OK button of the message boxes and the About box: the desktop's own button would stay English.
inline constexpr JwText kOkButton{"确定", "OK"};
// Our own: a reply that carries no answer, and a device whose output report cannot hold the command.
inline constexpr JwText kInvalidReply{"设备应答无效", "Invalid reply from device!"};
inline constexpr JwText kReportTooShort{"设备输出报告长度不足，无法发送命令",
                                        "The device's output report is too short for the command!"};

}  // namespace jwtext
