<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CIBtnDlg</name>
    <message>
        <source>interface and data format（Mode）</source>
        <translation>接口和数据格式（Mode）</translation>
    </message>
    <message>
        <source>set interface and data format</source>
        <translation>设置接口和数据格式</translation>
    </message>
    <message>
        <source>Enable Parameter</source>
        <translation>使能参数</translation>
    </message>
    <message>
        <source>Applicate Enable parameter</source>
        <translation>应用使能参数</translation>
    </message>
    <message>
        <source>set data (EndChar)</source>
        <translation>设置数据 (结束符)</translation>
    </message>
    <message>
        <source>packet end char</source>
        <translation>数据包结束符</translation>
    </message>
    <message>
        <source>end char(HEX)</source>
        <translation>结束符(HEX)</translation>
    </message>
    <message>
        <source>set data end char</source>
        <translation>设置数据结束符</translation>
    </message>
    <message>
        <source>data filter</source>
        <translation>数据过滤</translation>
    </message>
    <message>
        <source>start char(hex)</source>
        <translation>起始字符(hex)</translation>
    </message>
    <message>
        <source>end char(hex)</source>
        <translation>结束字符(hex)</translation>
    </message>
    <message>
        <source>applicate data filter</source>
        <translation>应用数据过滤</translation>
    </message>
    <message>
        <source>Remove option</source>
        <translation>删除选项</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>applicate Remove</source>
        <translation>应用删除</translation>
    </message>
    <message>
        <source>data prefix suffix</source>
        <translation>数据前缀后缀</translation>
    </message>
    <message>
        <source>prefix</source>
        <translation>前缀</translation>
    </message>
    <message>
        <source>suffix</source>
        <translation>后缀</translation>
    </message>
    <message>
        <source>set data prefix and suffix</source>
        <translation>设置数据前缀和后缀</translation>
    </message>
    <message>
        <source>detect device</source>
        <translation>检测设备</translation>
    </message>
    <message>
        <source>applicate current option</source>
        <translation>应用当前选项</translation>
    </message>
    <message>
        <source>restore default params</source>
        <translation>恢复默认参数</translation>
    </message>
    <message>
        <source>get device parameter</source>
        <translation>获取设备参数</translation>
    </message>
    <message>
        <source>get device ID</source>
        <translation>获取设备ID</translation>
    </message>
    <message>
        <source>card no(Hex):</source>
        <translation>卡号(Hex):</translation>
    </message>
    <message>
        <source>card no(Ascii):</source>
        <translation>卡号(Ascii):</translation>
    </message>
    <message>
        <source>if you chose self-define end-char, you must input it(HEX)</source>
        <translation>如果选择自定义结束符，必须输入结束符(HEX)</translation>
    </message>
    <message>
        <source>please input hex data, such as (0A 0B）</source>
        <translation>请输入十六进制数据，例如 (0A 0B）</translation>
    </message>
    <message>
        <source>end-char must greater than start-char</source>
        <translation>结束字符必须大于起始字符</translation>
    </message>
</context>
</TS>
