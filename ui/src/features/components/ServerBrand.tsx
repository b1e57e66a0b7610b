import logo from '../../assets/logo2.png';

export function ServerBrand() {
  return (
    <div className="serverBrand" role="img" aria-label="Skarnhold">
      <img className="serverBrandImage" src={logo} alt="" />
    </div>
  );
}
