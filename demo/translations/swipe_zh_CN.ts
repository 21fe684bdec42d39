<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CHidTestDlg</name>
    <message>
        <source>original data</source>
        <translation>原始数据</translation>
    </message>
    <message>
        <source>copy original data</source>
        <translation>拷贝原始数据</translation>
    </message>
    <message>
        <source>track data</source>
        <translation>磁道数据</translation>
    </message>
    <message>
        <source>track 1</source>
        <translation>一轨</translation>
    </message>
    <message>
        <source>track 2</source>
        <translation>二轨</translation>
    </message>
    <message>
        <source>track 3</source>
        <translation>三轨</translation>
    </message>
    <message>
        <source>copy track1 data</source>
        <translation>拷贝一轨数据</translation>
    </message>
    <message>
        <source>copy track2 data</source>
        <translation>拷贝二轨数据</translation>
    </message>
    <message>
        <source>copy track3 data</source>
        <translation>拷贝三轨数据</translation>
    </message>
    <message>
        <source>char count</source>
        <translation>字符数</translation>
    </message>
    <message>
        <source>swipe count</source>
        <translation>刷卡次数</translation>
    </message>
    <message>
        <source>track 1 blank</source>
        <translation>一轨空白</translation>
    </message>
    <message>
        <source>track 2 blank</source>
        <translation>二轨空白</translation>
    </message>
    <message>
        <source>track 3 blank</source>
        <translation>三轨空白</translation>
    </message>
    <message>
        <source>time</source>
        <translation>次</translation>
    </message>
    <message>
        <source>success rate</source>
        <translation>成功率</translation>
    </message>
    <message>
        <source>%</source>
        <translation>%</translation>
    </message>
    <message>
        <source>decode</source>
        <translation>解码</translation>
    </message>
    <message>
        <source>ISO decode</source>
        <translation>ISO 解码</translation>
    </message>
    <message>
        <source>AAMVA decode</source>
        <translation>AAMVA 解码</translation>
    </message>
    <message>
        <source>CADMV decode</source>
        <translation>CADMV 解码</translation>
    </message>
    <message>
        <source>RAWDATA decode</source>
        <translation>RAWDATA 解码</translation>
    </message>
    <message>
        <source>JIS_II decode</source>
        <translation>JIS_II 解码</translation>
    </message>
    <message>
        <source>track frames</source>
        <translation>磁道帧统计</translation>
    </message>
    <message>
        <source>success</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>Blank</source>
        <translation>空白</translation>
    </message>
    <message>
        <source>S err</source>
        <translation>S 错误</translation>
    </message>
    <message>
        <source>P err</source>
        <translation>P 错误</translation>
    </message>
    <message>
        <source>E err</source>
        <translation>E 错误</translation>
    </message>
    <message>
        <source>L err</source>
        <translation>L 错误</translation>
    </message>
    <message>
        <source>len=0</source>
        <translation>长度=0</translation>
    </message>
    <message>
        <source>clear count</source>
        <translation>清除计数</translation>
    </message>
    <message>
        <source>Manual read card</source>
        <translation>手动读卡</translation>
    </message>
    <message>
        <source>Cancel manual read</source>
        <translation>取消手动读卡</translation>
    </message>
    <message>
        <source>read comand was active, please swipe your card....</source>
        <translation>读卡命令已启动，请刷卡....</translation>
    </message>
    <message>
        <source>Manual read is available with a USB reader only.</source>
        <translation>手动读卡仅适用于 USB 连接的读卡器。</translation>
    </message>
    <message>
        <source>Track frame too short: its header needs %1 bytes, %2 received</source>
        <translation>磁道帧过短：帧头需要 %1 字节，只收到 %2 字节</translation>
    </message>
    <message>
        <source>Track frame too short: it ends before track %1</source>
        <translation>磁道帧过短：在磁道 %1 之前结束</translation>
    </message>
    <message>
        <source>Track frame too short: track %1 announces %2 bytes, %3 received</source>
        <translation>磁道帧过短：磁道 %1 声明 %2 字节，只收到 %3 字节</translation>
    </message>
    <message>
        <source>Not a track frame</source>
        <translation>不是磁道帧</translation>
    </message>
</context>
</TS>
