<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CDebugDlg</name>
    <message>
        <source>command executed successfully</source>
        <translation>命令执行成功</translation>
    </message>
    <message>
        <source>command executed failed</source>
        <translation>命令执行失败</translation>
    </message>
    <message>
        <source>send data(hex: 0A 0B AA)</source>
        <translation>发送数据(十六进制: 0A 0B AA)</translation>
    </message>
    <message>
        <source>send data</source>
        <translation>发送数据</translation>
    </message>
    <message>
        <source>recv data</source>
        <translation>接收数据</translation>
    </message>
    <message>
        <source>save data</source>
        <translation>保存数据</translation>
    </message>
    <message>
        <source>clear data</source>
        <translation>清除数据</translation>
    </message>
    <message>
        <source>please input hex data, such as (0A 0B）</source>
        <translation>请输入十六进制数据，例如 (0A 0B）</translation>
    </message>
    <message>
        <source>at most %1 bytes can be sent at once</source>
        <translation>一次最多只能发送 %1 个字节</translation>
    </message>
    <message>
        <source>receive data failed</source>
        <translation>接收数据失败</translation>
    </message>
    <message>
        <source>receive data failed: the reply is longer than %1 bytes, only the first %1 are shown</source>
        <translation>接收数据失败：应答超过 %1 个字节，只显示前 %1 个字节</translation>
    </message>
    <message>
        <source>receive data successfully</source>
        <translation>接收数据成功</translation>
    </message>
    <message>
        <source>The record file %1 cannot be written: %2</source>
        <translation>无法写入记录文件 %1：%2</translation>
    </message>
    <message>
        <source>no data received</source>
        <translation>未收到数据</translation>
    </message>
</context>
<context>
    <name>CRsDlg</name>
    <message>
        <source>SS ES option</source>
        <translation>起始/结束符选项</translation>
    </message>
    <message>
        <source>Enable all</source>
        <translation>全部启用</translation>
    </message>
    <message>
        <source>track 1 SS</source>
        <translation>磁道1 起始符</translation>
    </message>
    <message>
        <source>track 1 ES</source>
        <translation>磁道1 结束符</translation>
    </message>
    <message>
        <source>track 2 SS</source>
        <translation>磁道2 起始符</translation>
    </message>
    <message>
        <source>track 2 ES</source>
        <translation>磁道2 结束符</translation>
    </message>
    <message>
        <source>track 3 SS</source>
        <translation>磁道3 起始符</translation>
    </message>
    <message>
        <source>track 3 ES</source>
        <translation>磁道3 结束符</translation>
    </message>
    <message>
        <source>Output track option</source>
        <translation>输出磁道选项</translation>
    </message>
    <message>
        <source>track 1 output</source>
        <translation>输出磁道1</translation>
    </message>
    <message>
        <source>track 2 output</source>
        <translation>输出磁道2</translation>
    </message>
    <message>
        <source>track 3 output</source>
        <translation>输出磁道3</translation>
    </message>
    <message>
        <source>CR option</source>
        <translation>回车选项</translation>
    </message>
    <message>
        <source>track 1 CR</source>
        <translation>磁道1 回车</translation>
    </message>
    <message>
        <source>track 2 CR</source>
        <translation>磁道2 回车</translation>
    </message>
    <message>
        <source>track 3 CR</source>
        <translation>磁道3 回车</translation>
    </message>
    <message>
        <source>packet CR</source>
        <translation>数据包回车</translation>
    </message>
    <message>
        <source>Buzzer option</source>
        <translation>蜂鸣器选项</translation>
    </message>
    <message>
        <source>buzzer enable</source>
        <translation>启用蜂鸣器</translation>
    </message>
    <message>
        <source>read ok beep</source>
        <translation>读卡成功鸣叫</translation>
    </message>
    <message>
        <source>read fail beep</source>
        <translation>读卡失败鸣叫</translation>
    </message>
    <message>
        <source>RS232 port option</source>
        <translation>RS232 串口选项</translation>
    </message>
    <message>
        <source>DTS</source>
        <translation>DTS</translation>
    </message>
    <message>
        <source>DTR</source>
        <translation>DTR</translation>
    </message>
    <message>
        <source>baudrate</source>
        <translation>波特率</translation>
    </message>
    <message>
        <source>set baudrate</source>
        <translation>设置波特率</translation>
    </message>
    <message>
        <source>Prefix and suffix option</source>
        <translation>前缀和后缀选项</translation>
    </message>
    <message>
        <source>Prefixx string(max: 30)</source>
        <translation>前缀字符串(最多: 30)</translation>
    </message>
    <message>
        <source>suffix string(max: 30)</source>
        <translation>后缀字符串(最多: 30)</translation>
    </message>
    <message>
        <source>power option</source>
        <translation>供电选项</translation>
    </message>
    <message>
        <source>normal power supply(Current &gt;= 200ma)</source>
        <translation>正常供电(电流 &gt;= 200ma)</translation>
    </message>
    <message>
        <source>steal power from RS232(current &lt;=10ma)</source>
        <translation>从 RS232 取电(电流 &lt;=10ma)</translation>
    </message>
    <message>
        <source>get version</source>
        <translation>获取版本</translation>
    </message>
    <message>
        <source>get parameter</source>
        <translation>获取参数</translation>
    </message>
    <message>
        <source>applcate current option</source>
        <translation>应用当前选项</translation>
    </message>
    <message>
        <source>restore default</source>
        <translation>恢复默认</translation>
    </message>
    <message>
        <source>Check the success of the card reader version</source>
        <translation>检测读卡器版本成功</translation>
    </message>
</context>
</TS>
