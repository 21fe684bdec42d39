/*
 * Keeps the program-wide language flag and a table of control captions, each a Chinese and English
 * pair. JwTr picks one half of any pair at the moment of the call, and JwCaptions hands out the
 * table read-only, so that a caller can walk it and rewrite each control by its id.
 */
#include "setup/jw_texts.h"

// Starts at 0, so every text comes out in Chinese until something sets the flag.
std::uint8_t g_bEnglish = 0;

QString JwTr(const JwText& t) {
  // Any nonzero value selects English, not only 1; both halves are decoded as UTF-8.
  return QString::fromUtf8(g_bEnglish ? t.en : t.zh);
}

namespace {

// The table has internal linkage, so JwCaptions is its only way out.
constexpr JwCaption kCaptions[] = {
    {1000, {"设备控制", "Device Controls"}},
    {1001, {"查找设备", "Find Device"}},
    {1004, {"轨道起始符和结束符号", "SS and ES flag option"}},
    {1018, {"输出轨道", "Output Track option"}},
    {1011, {"输出一轨道数据", "Output track 1 data"}},
    {1012, {"输出二轨道数据", "Output track 2 data"}},
    {1013, {"输出三轨道数据", "Output track 3 data"}},
    {1019, {"输出轨道回车CR标志", "Output CR flag option"}},
    {1014, {"一轨数据结束时带回车(CR)", "Output (CR) flag at the end of Track 1"}},
    {1015, {"二轨数据结束时带回车(CR)", "Output (CR) flag at the end of Track 2"}},
    {1016, {"三轨数据结束时带回车(CR)", "Output (CR) flag at the end of Track 3"}},
    {1017, {"整包数据结束时带回车(CR)", "Output (CR) flag at the end of packet"}},
    {1020, {"设置设备", "Set Device"}},
    {1021, {"恢复默认设置", "Set default format"}},
    {1022, {"状态信息", "Status"}},
    {1024, {"断开连接", "Disconnect Device"}},
    {1025, {"获取版本", "Get Version"}},
    {1026, {"使用说明", "Specification"}},
    {1027,
     {"首先，插入USB读卡器，并点击“查找设备”",
      "First，insert USB magstripe card reader，then click“Find device”"}},
    {1028,
     {"其次，若提示“检测设备成功”，便可进行设置刷卡器",
      "Second，if status information is “Detect device OK”, then you can “Set Device”"}},
    {1029,
     {"注: “整包数据结束时带回车(CR)”与“轨道数据局结束时带回车(CR)”，不能同时选中",
      "Notice: “Output (CR) flag at the end of packet” and“Output (CR) flag at the end of Track X”， they "
      "cann't select at the same time"}},
};

}  // namespace

std::span<const JwCaption> JwCaptions() {
  // The span views the static array, so it stays valid for the whole run and its length follows
  // the number of entries here.
  return kCaptions;
}
