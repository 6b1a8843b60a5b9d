<?xml version="1.0" encoding="UTF-8"?>
<Playlist xmlns="http://www.dvdforum.org/2005/HDDVDVideo/Playlist" majorVersion="1" minorVersion="0" type="Advanced">
  <Configuration>
    <StreamingBuffer size="0"/>
    <Aperture size="1920x1080"/>
    <MainVideoDefaultColor color="107F7F"/>
  </Configuration>
  <MediaAttributeList>
    <VideoAttributeItem index="1" codec="AVC"/>
    <AudioAttributeItem index="1" codec="DD+" channels="6"/>
    <AudioAttributeItem index="2" codec="MLP" channels="6"/>
    <AudioAttributeItem index="3" codec="DD+" channels="2"/>
    <SubpictureAttributeItem index="1" codec="8bitRLC"/>
  </MediaAttributeList>
  <TitleSet timeBase="60fps" tickBase="60fps" defaultLanguage="de">
    <FirstPlayTitle titleDuration="00:00:12:00">
      <PrimaryAudioVideoClip src="file:///dvddisc/HVDVD_TS/LOGO.MAP" titleTimeBegin="00:00:00:00" titleTimeEnd="00:00:12:00" dataSource="Disc">
        <Video track="1" mediaAttr="1"/>
        <Audio track="1" streamNumber="1" mediaAttr="3"/>
      </PrimaryAudioVideoClip>
    </FirstPlayTitle>
    <Title titleNumber="1" id="Hauptfilm" displayName="Der Leuchtturm" titleDuration="01:47:33:12" onEnd="MakingOf">
      <PrimaryAudioVideoClip src="file:///dvddisc/HVDVD_TS/PEVOB_1.MAP" titleTimeBegin="00:00:00:00" titleTimeEnd="00:58:02:27">
        <Video track="1" mediaAttr="1"/>
        <Audio track="1" streamNumber="2" mediaAttr="2" description="Deutsch Dolby TrueHD 5.1"/>
        <Audio track="2" streamNumber="1" mediaAttr="1" description="English Dolby Digital Plus 5.1"/>
        <Audio track="3" streamNumber="3" mediaAttr="3" description="Audiokommentar"/>
        <Subtitle track="1" streamNumber="1" mediaAttr="1" description="Deutsch"/>
        <Subtitle track="2" streamNumber="3" mediaAttr="1" description="Deutsch (erzwungen)"/>
      </PrimaryAudioVideoClip>
      <PrimaryAudioVideoClip src="file:///dvddisc/HVDVD_TS/PEVOB_2.MAP" titleTimeBegin="00:58:02:27" titleTimeEnd="01:47:33:12" seamless="true">
        <Video track="1" mediaAttr="1"/>
        <Audio track="1" streamNumber="2" mediaAttr="2" description="Deutsch Dolby TrueHD 5.1"/>
        <Audio track="2" streamNumber="1" mediaAttr="1" description="English Dolby Digital Plus 5.1"/>
        <Audio track="3" streamNumber="3" mediaAttr="3" description="Audiokommentar"/>
        <Subtitle track="1" streamNumber="1" mediaAttr="1" description="Deutsch"/>
        <Subtitle track="2" streamNumber="3" mediaAttr="1" description="Deutsch (erzwungen)"/>
      </PrimaryAudioVideoClip>
      <ChapterList>
        <Chapter displayName="Prolog" titleTimeBegin="00:00:00:00"/>
        <Chapter titleTimeBegin="00:21:14:07"/>
        <Chapter titleTimeBegin="00:39:50:42"/>
        <Chapter displayName="Der Sturm" titleTimeBegin="00:58:02:27"/>
        <Chapter titleTimeBegin="01:20:47:32"/>
      </ChapterList>
      <TrackNavigationList>
        <AudioTrack track="1" langcode="de:01"/>
        <AudioTrack track="2" langcode="en:01"/>
        <AudioTrack track="3" langcode="de:03"/>
        <SubtitleTrack track="1" langcode="de:01"/>
        <SubtitleTrack track="2" langcode="de:01" forced="true"/>
      </TrackNavigationList>
    </Title>
    <Title titleNumber="2" id="MakingOf" titleDuration="00:14:50:00">
      <PrimaryAudioVideoClip src="file:///dvddisc/HVDVD_TS/BONUS.MAP" titleTimeBegin="00:00:00:00" titleTimeEnd="00:14:50:00" clipTimeBegin="00:00:10:00">
        <Video track="1" mediaAttr="1"/>
        <Audio track="1" streamNumber="1" mediaAttr="3" description="Deutsch"/>
      </PrimaryAudioVideoClip>
    </Title>
    <PlaylistApplication src="file:///dvddisc/ADV_OBJ/menu.aca/menu.xmf" language="de"/>
  </TitleSet>
</Playlist>
