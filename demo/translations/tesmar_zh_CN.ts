<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>COstrelDemoDlg</name>
    <message>
        <source>device operation</source>
        <translation>设备操作</translation>
    </message>
    <message>
        <source>COM</source>
        <translation>COM</translation>
    </message>
    <message>
        <source>USB</source>
        <translation>USB</translation>
    </message>
    <message>
        <source>connect device</source>
        <translation>连接设备</translation>
    </message>
    <message>
        <source>disconnect device</source>
        <translation>断开设备</translation>
    </message>
    <message>
        <source>open port</source>
        <translation>打开串口</translation>
    </message>
    <message>
        <source>search port</source>
        <translation>搜索串口</translation>
    </message>
    <message>
        <source>comPort</source>
        <translation>串口号</translation>
    </message>
    <message>
        <source>baudrate</source>
        <translation>波特率</translation>
    </message>
    <message>
        <source>Hardware id</source>
        <translation>硬件ID</translation>
    </message>
    <message>
        <source>language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>about MSR...</source>
        <translation>关于 MSR...</translation>
    </message>
    <message>
        <source>MSR-USB parameters</source>
        <translation>MSR-USB 参数</translation>
    </message>
    <message>
        <source>IButton parameter</source>
        <translation>IButton 参数</translation>
    </message>
    <message>
        <source>USB command</source>
        <translation>USB 命令</translation>
    </message>
    <message>
        <source>MSR swipe test</source>
        <translation>MSR 刷卡测试</translation>
    </message>
    <message>
        <source>MSR-COM parameter</source>
        <translation>MSR-COM 参数</translation>
    </message>
    <message>
        <source>NFC/RFID</source>
        <translation>NFC/RFID</translation>
    </message>
    <message>
        <source>update firmware</source>
        <translation>固件升级</translation>
    </message>
    <message>
        <source>status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>no device connected!!</source>
        <translation>没有连接设备!!</translation>
    </message>
    <message>
        <source>display version information</source>
        <translation>显示版本信息</translation>
    </message>
    <message>
        <source>version information</source>
        <translation>版本信息</translation>
    </message>
    <message>
        <source>Cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>它不是普通文件</translation>
    </message>
    <message>
        <source>After the language is set up, please run the software again.</source>
        <translation>语言设置完成后，请重新运行软件。</translation>
    </message>
</context>
<context>
    <name>PageHelpers</name>
    <message>
        <source>command executed successfully</source>
        <translation>命令执行成功</translation>
    </message>
    <message>
        <source>command executed failed</source>
        <translation>命令执行失败</translation>
    </message>
</context>
<context>
    <name>CHidTestDlg</name>
    <message>
        <source>sentinels</source>
        <translation>起始符与结束符</translation>
    </message>
    <message>
        <source>track %1</source>
        <translation>磁道%1</translation>
    </message>
    <message>
        <source>start</source>
        <translation>起始</translation>
    </message>
    <message>
        <source>end</source>
        <translation>结束</translation>
    </message>
</context>
<context>
    <name>CAboutDlg</name>
    <message>
        <source>About Tesmar Demo</source>
        <translation>关于 Tesmar Demo</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>QtUiSeams</name>
    <message>
        <source>&amp;Yes</source>
        <translation>是(&amp;Y)</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>否(&amp;N)</translation>
    </message>
</context>
</TS>
