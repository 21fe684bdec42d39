<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CNfcDlg</name>
    <message>
        <source>Interface Option</source>
        <translation>接口选项</translation>
    </message>
    <message>
        <source>USB Keyboard</source>
        <translation>USB 键盘</translation>
    </message>
    <message>
        <source>USB Hid Custom</source>
        <translation>USB HID 自定义</translation>
    </message>
    <message>
        <source>set Interface</source>
        <translation>设置接口</translation>
    </message>
    <message>
        <source>Parameter</source>
        <translation>参数</translation>
    </message>
    <message>
        <source>Auto Read Card</source>
        <translation>自动读卡</translation>
    </message>
    <message>
        <source>ID Reverse output</source>
        <translation>卡号反向输出</translation>
    </message>
    <message>
        <source>Use buzzer</source>
        <translation>使用蜂鸣器</translation>
    </message>
    <message>
        <source>ID Mode</source>
        <translation>卡号模式</translation>
    </message>
    <message>
        <source>Hex output</source>
        <translation>十六进制输出</translation>
    </message>
    <message>
        <source>decimal output</source>
        <translation>十进制输出</translation>
    </message>
    <message>
        <source>Block Mode</source>
        <translation>块模式</translation>
    </message>
    <message>
        <source>string output</source>
        <translation>字符串输出</translation>
    </message>
    <message>
        <source>Read Card Option</source>
        <translation>读卡选项</translation>
    </message>
    <message>
        <source>Read ID</source>
        <translation>读卡号</translation>
    </message>
    <message>
        <source>Read block</source>
        <translation>读块</translation>
    </message>
    <message>
        <source>Sector</source>
        <translation>扇区</translation>
    </message>
    <message>
        <source>Block Start</source>
        <translation>起始块</translation>
    </message>
    <message>
        <source>Block end</source>
        <translation>结束块</translation>
    </message>
    <message>
        <source>end of pakcet</source>
        <translation>包结束符</translation>
    </message>
    <message>
        <source>enter</source>
        <translation>回车</translation>
    </message>
    <message>
        <source>tab</source>
        <translation>TAB</translation>
    </message>
    <message>
        <source>df</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Prefix</source>
        <translation>前缀</translation>
    </message>
    <message>
        <source>Suffix</source>
        <translation>后缀</translation>
    </message>
    <message>
        <source>set parameter</source>
        <translation>设置参数</translation>
    </message>
    <message>
        <source>read parameter</source>
        <translation>读取参数</translation>
    </message>
    <message>
        <source>default parameter</source>
        <translation>默认参数</translation>
    </message>
    <message>
        <source>Password Option</source>
        <translation>密码选项</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Load sector PSW</source>
        <translation>加载扇区密码</translation>
    </message>
    <message>
        <source>Hid Custom data</source>
        <translation>HID 自定义数据</translation>
    </message>
    <message>
        <source>Keyboard mode data</source>
        <translation>键盘模式数据</translation>
    </message>
    <message>
        <source>clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>end block address must greater than or equal to start block address</source>
        <translation>结束块地址必须大于或等于起始块地址</translation>
    </message>
    <message>
        <source>infomation</source>
        <translation>infomation</translation>
    </message>
    <message>
        <source>error</source>
        <translation>error</translation>
    </message>
</context>
</TS>
