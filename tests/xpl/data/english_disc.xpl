<?xml version="1.0" encoding="UTF-8"?>
<Playlist xmlns="http://www.dvdforum.org/2005/HDDVDVideo/Playlist" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="http://www.dvdforum.org/2005/HDDVDVideo/Playlist Playlist.xsd" majorVersion="1" minorVersion="0">
  <Configuration>
    <StreamingBuffer size="0"/>
    <Aperture size="1920x1080"/>
    <MainVideoDefaultColor color="108080"/>
  </Configuration>
  <MediaAttributeList>
    <VideoAttributeItem index="1" codec="VC-1"/>
    <AudioAttributeItem index="1" codec="DD+" channels="6"/>
    <AudioAttributeItem index="2" codec="DD+" channels="2"/>
    <SubpictureAttributeItem index="1" codec="8bitRLC"/>
  </MediaAttributeList>
  <TitleSet timeBase="60fps" tickBase="24fps" defaultLanguage="en">
    <Title titleNumber="1" id="Feature" displayName="Harbour Lights" titleDuration="01:32:09:37" onEnd="Trailer" outputFrameRate="24p">
      <PrimaryAudioVideoClip src="file:///dvddisc/HVDVD_TS/FEATURE_1.MAP" titleTimeBegin="00:00:00:00" titleTimeEnd="00:51:17:42" dataSource="Disc">
        <Video track="1" mediaAttr="1"/>
        <Audio track="1" streamNumber="1" mediaAttr="1" description="English 5.1"/>
        <Audio track="2" streamNumber="2" mediaAttr="1" description="Français 5.1"/>
        <Audio track="3" streamNumber="3" mediaAttr="2" description="Commentary"/>
        <Subtitle track="1" streamNumber="1" mediaAttr="1" description="English"/>
        <Subtitle track="2" streamNumber="2" mediaAttr="1" description="Français forcé"/>
      </PrimaryAudioVideoClip>
      <PrimaryAudioVideoClip src="file:///dvddisc/HVDVD_TS/FEATURE_2.MAP" titleTimeBegin="00:51:17:42" titleTimeEnd="01:32:09:37" dataSource="Disc" seamless="true">
        <Video track="1" mediaAttr="1"/>
        <Audio track="1" streamNumber="1" mediaAttr="1" description="English 5.1"/>
        <Audio track="2" streamNumber="2" mediaAttr="1" description="Français 5.1"/>
        <Audio track="3" streamNumber="3" mediaAttr="2" description="Commentary"/>
        <Subtitle track="1" streamNumber="1" mediaAttr="1" description="English"/>
        <Subtitle track="2" streamNumber="2" mediaAttr="1" description="Français forcé"/>
      </PrimaryAudioVideoClip>
      <ApplicationSegment src="file:///dvddisc/ADV_OBJ/popup.aca/popup.xmf" titleTimeBegin="00:00:00:00" titleTimeEnd="01:32:09:37" zOrder="0" sync="hard">
        <ApplicationResource src="file:///dvddisc/ADV_OBJ/popup.aca" size="1048576" priority="1" multiplexed="false"/>
      </ApplicationSegment>
      <ChapterList>
        <Chapter displayName="Arrival" titleTimeBegin="00:00:00:00"/>
        <Chapter displayName="The Night Ferry" titleTimeBegin="00:12:41:22"/>
        <Chapter displayName="Lanterns" titleTimeBegin="00:27:03:07"/>
        <Chapter displayName="The Storm" titleTimeBegin="00:44:38:52"/>
        <Chapter displayName="Homecoming" titleTimeBegin="01:05:55:17"/>
      </ChapterList>
      <TrackNavigationList>
        <VideoTrack track="1"/>
        <AudioTrack track="1" langcode="en:01"/>
        <AudioTrack track="2" langcode="fr:01"/>
        <AudioTrack track="3" langcode="en:03"/>
        <SubtitleTrack track="1" langcode="en:01"/>
        <SubtitleTrack track="2" langcode="fr:09"/>
      </TrackNavigationList>
    </Title>
    <Title titleNumber="2" id="Trailer" displayName="Theatrical Trailer" titleDuration="00:02:24:30">
      <PrimaryAudioVideoClip src="file:///dvddisc/HVDVD_TS/TRAILER.MAP" titleTimeBegin="00:00:00:00" titleTimeEnd="00:02:24:30" dataSource="Disc">
        <Video track="1" mediaAttr="1"/>
        <Audio track="1" streamNumber="1" mediaAttr="2" description="English 2.0"/>
      </PrimaryAudioVideoClip>
      <TrackNavigationList>
        <AudioTrack track="1" langcode="en:01"/>
      </TrackNavigationList>
    </Title>
  </TitleSet>
</Playlist>
