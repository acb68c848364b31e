<?xml version="1.0" encoding="UTF-8"?>
<!-- What the details templates share: labels, the track list by disc and the pseudo-links the
     details pane answers (play, rating, cover search, linked files). -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">

  <!-- The collection's own label for a template text or a field, else the English one. -->
  <xsl:template name="label">
    <xsl:param name="id"/>
    <xsl:param name="english"/>
    <xsl:variable name="text" select="/musicinfo/localizedtemplatetexts/field[@id = $id]/@label"/>
    <xsl:variable name="field" select="/musicinfo/musicmetadata/field[@id = $id]/@label"/>
    <xsl:choose>
      <xsl:when test="string($text) != ''"><xsl:value-of select="$text"/></xsl:when>
      <xsl:when test="string($field) != ''"><xsl:value-of select="$field"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="$english"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="head">
    <head>
      <meta http-equiv="Pragma" content="no-cache"/>
      <meta http-equiv="Expires" content="-1"/>
      <link rel="stylesheet" type="text/css" href="{/musicinfo/metadata/stylesheet}"/>
      <title><xsl:value-of select="/musicinfo/musiclist/music/title"/></title>
    </head>
  </xsl:template>

  <xsl:template name="names">
    <xsl:param name="people"/>
    <xsl:for-each select="$people">
      <xsl:if test="position() &gt; 1">, </xsl:if>
      <xsl:value-of select="displayname"/>
    </xsl:for-each>
  </xsl:template>

  <!-- The front cover, linked to its own file: a click shows it large; without one, the cover
       search. -->
  <xsl:template name="cover">
    <xsl:choose>
      <xsl:when test="string(coverfront) != ''">
        <a class="cover" href="{coverfront}"><img class="cover" src="{coverfront}" alt=""/></a>
      </xsl:when>
      <xsl:otherwise>
        <a class="nocover" href="http://searchcover.html/">Find Cover Image</a>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- Like every row, only with a value: a lookup result has none. A stored album always has one,
       0 while unrated, and its row is where the rating is set from. -->
  <xsl:template name="rating">
    <xsl:if test="string(myrating) != ''">
      <div class="rating">
        <xsl:call-template name="label">
          <xsl:with-param name="id" select="'dfMyRating'"/>
          <xsl:with-param name="english" select="'My Rating'"/>
        </xsl:call-template>
        <xsl:text>: </xsl:text>
        <a href="http://editrating.html/"><xsl:value-of select="myrating"/>/10</a>
      </div>
    </xsl:if>
  </xsl:template>

  <!-- The discs in order, each with its tracks, headers and sub-tracks. -->
  <xsl:template name="tracklist">
    <xsl:if test=".//detail[@type = 'track']/audiofile">
      <p class="playall"><a href="http://playall.html/">&#9654; Play All</a></p>
    </xsl:if>
    <xsl:for-each select="details/detail[@type = 'disc']">
      <div class="disc">
        <h3 class="disctitle">
          <xsl:if test="position() &lt; 10 and .//detail[@type = 'track']/audiofile">
            <a class="play" href="http://playdisc{position()}.html/">&#9654;</a>
            <xsl:text> </xsl:text>
          </xsl:if>
          <xsl:call-template name="label">
            <xsl:with-param name="id" select="'ttDisc'"/>
            <xsl:with-param name="english" select="'Disc'"/>
          </xsl:call-template>
          <xsl:text> </xsl:text>
          <xsl:value-of select="position()"/>
          <xsl:if test="string(title) != ''">
            <xsl:text>: </xsl:text>
            <xsl:value-of select="title"/>
          </xsl:if>
        </h3>
        <table class="tracks">
          <xsl:apply-templates select="details/detail" mode="row"/>
        </table>
      </div>
    </xsl:for-each>
  </xsl:template>

  <xsl:template match="detail[@type = 'header']" mode="row">
    <tr class="header">
      <td class="header" colspan="4"><xsl:value-of select="title"/></td>
    </tr>
    <xsl:apply-templates select="details/detail" mode="row"/>
  </xsl:template>

  <xsl:template match="detail[@type = 'track']" mode="row">
    <xsl:variable name="albumArtists">
      <xsl:call-template name="names">
        <xsl:with-param name="people" select="ancestor::music/artists/artist"/>
      </xsl:call-template>
    </xsl:variable>
    <xsl:variable name="artists">
      <xsl:call-template name="names">
        <xsl:with-param name="people" select="artists/artist"/>
      </xsl:call-template>
    </xsl:variable>
    <tr class="track">
      <td class="position"><xsl:value-of select="position"/></td>
      <td class="title">
        <xsl:if test="string(audiofile) != ''">
          <a class="play" href="http://playtrack_{audiofile}">&#9654;</a>
          <xsl:text> </xsl:text>
        </xsl:if>
        <xsl:value-of select="title"/>
      </td>
      <td class="artist">
        <xsl:if test="$artists != $albumArtists"><xsl:value-of select="$artists"/></xsl:if>
      </td>
      <td class="length">
        <xsl:if test="string(length) != '00:00'"><xsl:value-of select="length"/></xsl:if>
      </td>
    </tr>
    <xsl:for-each select="details/detail[@type = 'subtrack']">
      <tr class="subtrack">
        <td class="position"></td>
        <td class="title"><xsl:value-of select="title"/></td>
        <td class="artist"></td>
        <td class="length"></td>
      </tr>
    </xsl:for-each>
  </xsl:template>

  <!-- Linked files open through the pane (only the album's own files); web links in the browser. -->
  <xsl:template name="links">
    <xsl:if test="links/link">
      <div class="links">
        <h3>
          <xsl:call-template name="label">
            <xsl:with-param name="id" select="'dfLinks'"/>
            <xsl:with-param name="english" select="'Links'"/>
          </xsl:call-template>
        </h3>
        <ul>
          <xsl:for-each select="links/link">
            <li>
              <xsl:choose>
                <xsl:when test="urltype = 'URL' or urltype = 'Trailer URL'">
                  <a href="{url}"><xsl:value-of select="description"/></a>
                </xsl:when>
                <xsl:otherwise>
                  <a href="http://local_{url}"><xsl:value-of select="description"/></a>
                </xsl:otherwise>
              </xsl:choose>
            </li>
          </xsl:for-each>
        </ul>
      </div>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>
