<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CComDlg</name>
    <message>
        <source>Interface and data format</source>
        <translation>接口和数据格式</translation>
    </message>
    <message>
        <source>auto mode</source>
        <translation>自动模式</translation>
    </message>
    <message>
        <source>command mode</source>
        <translation>命令模式</translation>
    </message>
    <message>
        <source>interface</source>
        <translation>接口</translation>
    </message>
    <message>
        <source>data format</source>
        <translation>数据格式</translation>
    </message>
    <message>
        <source>mode</source>
        <translation>模式</translation>
    </message>
    <message>
        <source>applicate Interface and format</source>
        <translation>设置接口和格式</translation>
    </message>
    <message>
        <source>track and packet endflag</source>
        <translation>磁道和包结束符</translation>
    </message>
    <message>
        <source>track%1</source>
        <translation>磁道%1</translation>
    </message>
    <message>
        <source>output track%1</source>
        <translation>输出磁道%1</translation>
    </message>
    <message>
        <source>multi char</source>
        <translation>字符串</translation>
    </message>
    <message>
        <source>single char</source>
        <translation>单个字符</translation>
    </message>
    <message>
        <source>packet endflag</source>
        <translation>包结束符</translation>
    </message>
    <message>
        <source>end flag(Hex)</source>
        <translation>结束符(Hex)</translation>
    </message>
    <message>
        <source>applicate output track and endFlag</source>
        <translation>设置磁道输出和结束符</translation>
    </message>
    <message>
        <source>buzzer control</source>
        <translation>蜂鸣器控制</translation>
    </message>
    <message>
        <source>read ok beep 1 time</source>
        <translation>读卡成功响1声</translation>
    </message>
    <message>
        <source>read failed beep 3 time</source>
        <translation>读卡失败响3声</translation>
    </message>
    <message>
        <source>frequncecy</source>
        <translation>频率</translation>
    </message>
    <message>
        <source>Buzzer Cotnrol</source>
        <translation>设置蜂鸣器</translation>
    </message>
    <message>
        <source>data trans speed</source>
        <translation>数据传输速度</translation>
    </message>
    <message>
        <source>speed</source>
        <translation>速度</translation>
    </message>
    <message>
        <source>set speed</source>
        <translation>设置速度</translation>
    </message>
    <message>
        <source>set decode mode</source>
        <translation>设置解码模式</translation>
    </message>
    <message>
        <source>ISO </source>
        <translation>ISO </translation>
    </message>
    <message>
        <source>AAMVA</source>
        <translation>AAMVA</translation>
    </message>
    <message>
        <source>CadMV</source>
        <translation>CadMV</translation>
    </message>
    <message>
        <source>RawData</source>
        <translation>RawData</translation>
    </message>
    <message>
        <source>JIS-II</source>
        <translation>JIS-II</translation>
    </message>
    <message>
        <source>Data Filter</source>
        <translation>数据过滤</translation>
    </message>
    <message>
        <source>No filtering</source>
        <translation>无筛选</translation>
    </message>
    <message>
        <source> Only output card number</source>
        <translation>只输出卡号</translation>
    </message>
    <message>
        <source> Character range</source>
        <translation>字符范围</translation>
    </message>
    <message>
        <source> Location range</source>
        <translation>位置范围</translation>
    </message>
    <message>
        <source>Filter mode</source>
        <translation>过滤模式</translation>
    </message>
    <message>
        <source>set data filter</source>
        <translation>设置数据过滤</translation>
    </message>
    <message>
        <source>start char on start position</source>
        <translation>起始字符或起始位置</translation>
    </message>
    <message>
        <source>end char or end position</source>
        <translation>结束字符或结束位置</translation>
    </message>
    <message>
        <source>start char</source>
        <translation>起始字符</translation>
    </message>
    <message>
        <source>end char</source>
        <translation>结束字符</translation>
    </message>
    <message>
        <source>ASCII or start position</source>
        <translation>ASCII 或起始位置</translation>
    </message>
    <message>
        <source>ASCII or end position</source>
        <translation>ASCII 或结束位置</translation>
    </message>
    <message>
        <source>device id set</source>
        <translation>设备ID设置</translation>
    </message>
    <message>
        <source>device ID(HEX)</source>
        <translation>设备ID(HEX)</translation>
    </message>
    <message>
        <source>set device ID</source>
        <translation>设置设备ID</translation>
    </message>
    <message>
        <source>Setting Keyboard Type</source>
        <translation>键盘类型设置</translation>
    </message>
    <message>
        <source>English (US)</source>
        <translation>英语(美国)</translation>
    </message>
    <message>
        <source>English(England)</source>
        <translation>英语(英国)</translation>
    </message>
    <message>
        <source>French (France)</source>
        <translation>法语(法国)</translation>
    </message>
    <message>
        <source> French (Canada)</source>
        <translation>法语(加拿大)</translation>
    </message>
    <message>
        <source> Czech</source>
        <translation>捷克语</translation>
    </message>
    <message>
        <source>Spanish (International Standards)</source>
        <translation>西班牙语(国际标准)</translation>
    </message>
    <message>
        <source> Spanish (Argentina)</source>
        <translation>西班牙语(阿根廷)</translation>
    </message>
    <message>
        <source> Hebrew</source>
        <translation>希伯来语</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>类型</translation>
    </message>
    <message>
        <source>custom</source>
        <translation>自定义</translation>
    </message>
    <message>
        <source>Set Keyboard Type</source>
        <translation>设置键盘类型</translation>
    </message>
    <message>
        <source>detect device</source>
        <translation>检测设备</translation>
    </message>
    <message>
        <source>clear cache</source>
        <translation>清除缓存</translation>
    </message>
    <message>
        <source>read parameter</source>
        <translation>读取参数</translation>
    </message>
    <message>
        <source>applicate option</source>
        <translation>设置全部参数</translation>
    </message>
    <message>
        <source>restore default</source>
        <translation>恢复默认</translation>
    </message>
    <message>
        <source>Command</source>
        <translation>命令</translation>
    </message>
    <message>
        <source>USB键盘的模式下，需要手动定位的到第4个页面进行数据的接收</source>
        <translation>USB键盘的模式下，需要手动定位的到第4个页面进行数据的接收</translation>
    </message>
    <message>
        <source>if you chose self-define end-char, you must input it(HEX)</source>
        <translation>如果选择自定义结束符，必须输入结束符(HEX)</translation>
    </message>
    <message>
        <source>Please input start char or start position </source>
        <translation>请输入起始字符或起始位置 </translation>
    </message>
    <message>
        <source>must choose one decode mode</source>
        <translation>必须选择一种解码模式</translation>
    </message>
    <message>
        <source>please input hex data, such as (0A 0B）</source>
        <translation>请输入十六进制数据，例如 (0A 0B）</translation>
    </message>
    <message>
        <source>The reader's buzzer frequency %1 is below %2, which this command cannot send. &quot;%3&quot; writes the beeps with the frequency unchanged.</source>
        <translation>读卡器的蜂鸣器频率 %1 低于 %2，此命令无法发送。“%3”会写入蜂鸣设置并保持频率不变。</translation>
    </message>
    <message>
        <source>No item is chosen for &quot;%1&quot;: the value read from the reader has no item in the list. Choose one, then try again.</source>
        <translation>“%1”没有选中的项：从读卡器读到的值在列表中没有对应的项。请选择一项后再试。</translation>
    </message>
    <message>
        <source>read mode</source>
        <translation>读取模式</translation>
    </message>
    <message>
        <source>keyboard type</source>
        <translation>键盘类型</translation>
    </message>
    <message>
        <source>sentinel character mode</source>
        <translation>起始/结束符字符模式</translation>
    </message>
    <message>
        <source>no data received</source>
        <translation>未收到数据</translation>
    </message>
</context>
</TS>
